// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

import QtQuick 2.15

// The fix as QML's PositionSource has it: a row per quantity, "none" for
// what the fix lacks; `text` holds the same rows as plain lines.
Item {
    id: panel

    property var position
    property int fixCount: 0
    property date lastFixShown
    property string lastOutage: ""
    property date lastOutageTime
    property bool lastOutageBeforeFix: false
    property color textColor: "white"
    property color dimColor: "grey"

    // Ticks the ages.
    property date now: new Date()
    Timer {
        interval: 200
        running: true
        repeat: true
        onTriggered: panel.now = new Date()
    }

    readonly property bool hasFix: fixCount > 0
    readonly property var rows: [
        { label: "position", value: hasFix ? report.coordinate(position.coordinate) : "no fix yet" },
        { label: "altitude", value: hasFix && position.altitudeValid ? report.metres(position.coordinate.altitude) : "none" },
        { label: "accuracy", value: accuracyText() },
        { label: "speed", value: hasFix && position.speedValid ? report.speed(position.speed) : "none" },
        { label: "heading", value: hasFix && position.directionValid ? report.heading(position.direction) : "none" },
        { label: "fix time", value: hasFix ? fixTimeText() : "none" },
        { label: "fix age", value: hasFix ? secondsAgo(lastFixShown) + " (fix " + fixCount + ")" : "none" },
        { label: "last outage", value: lastOutage !== "" ? outageText() : "none so far" },
    ]
    readonly property string text: rows.map(function (row) { return row.label + ": " + row.value }).join("\n")
    implicitHeight: column.implicitHeight

    function accuracyText() {
        var parts = []
        if (hasFix && position.horizontalAccuracyValid)
            parts.push(report.accuracy(position.horizontalAccuracy) + " horizontal")
        if (hasFix && position.verticalAccuracyValid)
            parts.push(report.accuracy(position.verticalAccuracy) + " vertical")
        return parts.length > 0 ? parts.join(", ") : "none"
    }

    // With the date when it is not today's, as a replayed log's fixes are.
    function fixTimeText() {
        var when = report.time(position.timestamp)
        if (position.timestamp.toDateString() !== now.toDateString())
            when += ", " + Qt.formatDate(position.timestamp, "d MMM yyyy")
        return when
    }

    // Ages count from when the view got the fix, not from the fix's own time.
    function secondsAgo(then) {
        return Math.max(0, (now - then) / 1000).toFixed(1) + " s ago"
    }

    function outageText() {
        return lastOutage + " at " + report.time(lastOutageTime) + " (" + secondsAgo(lastOutageTime) + ")"
            + (lastOutageBeforeFix ? ", before the first fix" : "")
    }

    Column {
        id: column
        width: parent.width
        spacing: 4
        Repeater {
            model: panel.rows
            Row {
                spacing: 12
                Text {
                    width: 84
                    text: modelData.label
                    color: panel.dimColor
                    font.pixelSize: 13
                    horizontalAlignment: Text.AlignRight
                    anchors.baseline: value.baseline
                }
                Text {
                    id: value
                    width: column.width - 96
                    text: modelData.value
                    color: panel.textColor
                    font.pixelSize: 15
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
}
