// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

import QtQuick 2.15
import "signal.js" as Signal

// The sky seen from the receiver: the horizon as the outer circle, the
// zenith at the centre, north up and east to the right, azimuth clockwise
// as on a compass; rings at 30° and 60° elevation. Each satellite stands at its azimuth and elevation, filled when
// in use, a ring when only in view, in the colour of its signal strength,
// labelled with its system's letter and its PRN ("G5"); a legend in the top
// right corner says which letter is which system.
Item {
    id: sky

    property var satellites: []
    // Letter and name of each system this Qt tells apart (SatelliteModel.systems).
    property var systems: []
    property color textColor: "white"
    property color dimColor: "grey"
    property color background: "black"

    readonly property real centreX: width / 2
    readonly property real centreY: height / 2
    readonly property real horizonRadius: Math.min(width, height) / 2 - 34
    readonly property real markRadius: 9

    // Elevation 90° at the centre, 0° on the horizon, linear between.
    function distanceFor(elevation) {
        return horizonRadius * (90 - Math.max(0, Math.min(90, elevation))) / 90
    }
    function pointFor(elevation, azimuth) {
        var r = distanceFor(elevation)
        var a = azimuth * Math.PI / 180
        return Qt.point(centreX + r * Math.sin(a), centreY - r * Math.cos(a))
    }

    Text {
        x: 10
        y: 8
        text: "sky"
        color: sky.dimColor
        font.pixelSize: 13
    }

    Rectangle {
        x: sky.centreX - sky.horizonRadius
        y: sky.centreY - sky.horizonRadius
        width: 2 * sky.horizonRadius
        height: width
        radius: width / 2
        color: Qt.darker(sky.background, 1.25)
        border.color: "#6b7786"
        border.width: 2
    }
    Repeater {
        model: [60, 30]
        Rectangle {
            readonly property real r: sky.distanceFor(modelData)
            x: sky.centreX - r
            y: sky.centreY - r
            width: 2 * r
            height: width
            radius: r
            color: "transparent"
            border.color: "#48525e"
            border.width: 1
        }
    }
    Rectangle { // north-south
        x: sky.centreX - 0.5
        y: sky.centreY - sky.horizonRadius
        width: 1
        height: 2 * sky.horizonRadius
        color: "#3a434e"
    }
    Rectangle { // west-east
        x: sky.centreX - sky.horizonRadius
        y: sky.centreY - 0.5
        width: 2 * sky.horizonRadius
        height: 1
        color: "#3a434e"
    }
    Repeater {
        model: [60, 30]
        Text {
            x: sky.centreX + 4
            y: sky.centreY - sky.distanceFor(modelData) + 1
            text: modelData + "°"
            color: sky.dimColor
            font.pixelSize: 11
        }
    }
    Repeater {
        model: [{ label: "N", azimuth: 0 }, { label: "E", azimuth: 90 },
                { label: "S", azimuth: 180 }, { label: "W", azimuth: 270 }]
        Text {
            readonly property real a: modelData.azimuth * Math.PI / 180
            readonly property real r: sky.horizonRadius + 18
            x: sky.centreX + r * Math.sin(a) - width / 2
            y: sky.centreY - r * Math.cos(a) - height / 2
            text: modelData.label
            color: modelData.label === "N" ? sky.textColor : sky.dimColor
            font.pixelSize: 15
            font.bold: modelData.label === "N"
        }
    }

    Repeater {
        model: sky.satellites
        Item {
            readonly property point at: sky.pointFor(modelData.elevation, modelData.azimuth)
            readonly property color tone: Signal.color(modelData.signalStrength)
            visible: modelData.placed
            x: at.x
            y: at.y

            Rectangle {
                x: -sky.markRadius
                y: -sky.markRadius
                width: 2 * sky.markRadius
                height: width
                radius: sky.markRadius
                color: modelData.inUse ? parent.tone : "transparent"
                border.color: modelData.inUse ? Qt.darker(parent.tone, 1.6) : parent.tone
                border.width: modelData.inUse ? 1 : 3
            }
            Text {
                x: sky.markRadius - 1
                y: -sky.markRadius - height + 3
                text: modelData.system + modelData.identifier
                color: sky.textColor
                font.pixelSize: 12
                font.bold: modelData.inUse
                style: Text.Outline
                styleColor: sky.background
            }
        }
    }

    // Legend, in the corners the circle leaves free.
    Column {
        objectName: "systemLegend"
        anchors.right: parent.right
        anchors.rightMargin: 10
        y: 8
        spacing: 1
        Repeater {
            model: sky.systems
            Row {
                spacing: 5
                Text {
                    width: 10
                    text: modelData.letter
                    color: sky.textColor
                    font.pixelSize: 11
                    font.bold: true
                }
                Text { text: modelData.name; color: sky.dimColor; font.pixelSize: 11 }
            }
        }
    }
    Column {
        x: 10
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        spacing: 3
        Row {
            spacing: 5
            Rectangle { width: 12; height: 12; radius: 6; color: Signal.color(40); anchors.verticalCenter: parent.verticalCenter }
            Text { text: "in use"; color: sky.dimColor; font.pixelSize: 11 }
        }
        Row {
            spacing: 5
            Rectangle {
                width: 12; height: 12; radius: 6; color: "transparent"
                border.color: Signal.color(40); border.width: 2
                anchors.verticalCenter: parent.verticalCenter
            }
            Text { text: "in view"; color: sky.dimColor; font.pixelSize: 11 }
        }
    }
    Column {
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        spacing: 3
        Text { text: "signal, dB-Hz"; color: sky.dimColor; font.pixelSize: 11; anchors.right: parent.right }
        Row {
            anchors.right: parent.right
            spacing: 2
            Repeater {
                model: [10, 20, 30, 40, 45]
                Column {
                    Rectangle { width: 20; height: 8; color: Signal.color(modelData) }
                    Text {
                        text: modelData === 45 ? "45+" : modelData
                        color: sky.dimColor
                        font.pixelSize: 9
                        anchors.horizontalCenter: parent.horizontalCenter
                    }
                }
            }
        }
    }
}
