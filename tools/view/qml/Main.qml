// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

import QtQuick 2.15
import QtPositioning 5.15
import "signal.js" as Signal

// The sky view: what Qt's positioning module gets from the plugin "geoclue".
// The fix comes from QML's own PositionSource, the satellites from the
// satellite source through satelliteModel (a SatelliteModel: Qt 5's QML has
// no satellite type), the text of each quantity from report (ReportFormat).
Rectangle {
    id: root
    width: 1000
    height: 680
    color: "#15191e"

    readonly property color panelColor: "#1f252c"
    readonly property color textColor: "#e3e6ea"
    readonly property color dimColor: "#8a94a0"
    readonly property int margin: 12

    // Read by the C++ side: the snapshot and the tests.
    readonly property bool positionSourceValid: positions.valid
    property int fixCount: 0
    property alias fixText: fix.text
    function signalColor(snr) { return Signal.color(snr) }

    // The last fixes, oldest first, for the trace.
    property var track: []
    readonly property int trackLength: 300
    property date lastFixShown
    property string lastOutage: ""
    property date lastOutageTime
    property bool lastOutageBeforeFix: false

    function noteOutage(what) {
        lastOutage = what
        lastOutageBeforeFix = fixCount === 0
        lastOutageTime = new Date()
    }

    PositionSource {
        id: positions
        name: "geoclue"
        active: true

        onPositionChanged: {
            if (!position.latitudeValid || !position.longitudeValid)
                return
            root.fixCount += 1
            root.lastFixShown = new Date()
            // A copy: position.coordinate reads the source's current value.
            var c = position.coordinate
            var t = root.track.slice(Math.max(0, root.track.length - root.trackLength + 1))
            t.push(QtPositioning.coordinate(c.latitude, c.longitude, c.altitude))
            root.track = t
        }
        onSourceErrorChanged: {
            if (sourceError !== PositionSource.NoError)
                root.noteOutage(errorName(sourceError))
        }

        function errorName(error) {
            switch (error) {
            case PositionSource.AccessError: return "access error"
            case PositionSource.ClosedError: return "closed"
            case PositionSource.SocketError: return "socket error"
            case PositionSource.UnknownSourceError: return "unknown source error"
            }
            // Qt 6 reports a time-out as an error.
            return error === PositionSource.UpdateTimeoutError ? "time-out" : "error " + error
        }
    }
    // Qt 5 reports a time-out by a signal of its own.
    Connections {
        target: positions
        ignoreUnknownSignals: true
        function onUpdateTimeout() { root.noteOutage("time-out") }
    }

    // Title line
    Text {
        id: title
        x: root.margin
        y: root.margin
        text: "geoclue sky view"
        color: root.textColor
        font.pixelSize: 20
        font.bold: true
    }
    Text {
        anchors.left: title.right
        anchors.leftMargin: 14
        anchors.baseline: title.baseline
        text: positions.valid ? "position source \"" + positions.name + "\", satellite source \""
                                + satelliteModel.sourceName + "\""
                              : "no position source \"geoclue\""
        color: root.dimColor
        font.pixelSize: 13
    }
    Text {
        anchors.right: parent.right
        anchors.rightMargin: root.margin
        anchors.baseline: title.baseline
        text: satelliteModel.errorText !== "" ? satelliteModel.errorText
              : satelliteModel.inViewCount > 0
                ? satelliteModel.inUseCount + " of " + satelliteModel.inViewCount + " satellites in use"
                : "no satellites in view"
        color: satelliteModel.errorText !== "" ? "#ff7a6b" : root.textColor
        font.pixelSize: 15
    }

    Rectangle {
        id: skyPanel
        x: root.margin
        y: title.y + title.height + 8
        width: Math.min(root.width * 0.48, bars.y - y - root.margin)
        height: width
        radius: 6
        color: root.panelColor

        SkyPlot {
            objectName: "skyPlot"
            anchors.fill: parent
            satellites: satelliteModel.satellites
            systems: satelliteModel.systems
            textColor: root.textColor
            dimColor: root.dimColor
            background: root.panelColor
        }
    }

    Rectangle {
        id: fixPanel
        anchors.left: skyPanel.right
        anchors.leftMargin: root.margin
        anchors.right: parent.right
        anchors.rightMargin: root.margin
        anchors.top: skyPanel.top
        height: fix.implicitHeight + 2 * root.margin
        radius: 6
        color: root.panelColor

        FixPanel {
            id: fix
            objectName: "fixPanel"
            anchors.fill: parent
            anchors.margins: root.margin
            position: positions.position
            fixCount: root.fixCount
            lastFixShown: root.lastFixShown
            lastOutage: root.lastOutage
            lastOutageTime: root.lastOutageTime
            lastOutageBeforeFix: root.lastOutageBeforeFix
            textColor: root.textColor
            dimColor: root.dimColor
        }
    }

    Rectangle {
        anchors.left: fixPanel.left
        anchors.right: fixPanel.right
        anchors.top: fixPanel.bottom
        anchors.topMargin: root.margin
        anchors.bottom: skyPanel.bottom
        radius: 6
        color: root.panelColor

        TrackTrace {
            objectName: "trackTrace"
            anchors.fill: parent
            anchors.margins: root.margin
            track: root.track
            textColor: root.textColor
            dimColor: root.dimColor
        }
    }

    Rectangle {
        id: bars
        x: root.margin
        width: root.width - 2 * root.margin
        height: Math.max(120, root.height * 0.2)
        y: root.height - height - root.margin
        radius: 6
        color: root.panelColor

        SignalBars {
            objectName: "signalBars"
            anchors.fill: parent
            anchors.margins: root.margin
            satellites: satelliteModel.satellites
            textColor: root.textColor
            dimColor: root.dimColor
            background: root.panelColor
        }
    }
}
