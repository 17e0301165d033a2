// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

import QtQuick 2.15
import "signal.js" as Signal

// One bar per satellite in view, in the source's order: height by signal
// strength on a fixed dB-Hz scale, filled when in use, pale with an outline
// when only in view; system letter and PRN below ("G5", as in the sky plot),
// the value above.
Item {
    id: bars

    property var satellites: []
    property color textColor: "white"
    property color dimColor: "grey"
    property color background: "black"

    readonly property real maxDb: 50
    readonly property real axisWidth: 52
    readonly property real topRoom: 16               // room for the values
    readonly property real zeroY: height - 20      // y of 0 dB-Hz; the PRNs below
    readonly property real pixelsPerDb: (zeroY - topRoom) / maxDb
    readonly property real spacing: 6
    readonly property real barWidth: satellites.length === 0 ? 0
        : Math.min(34, (width - axisWidth) / satellites.length - spacing)

    Repeater {
        model: [10, 20, 30, 40, 50]
        Item {
            y: bars.zeroY - modelData * bars.pixelsPerDb
            width: bars.width
            Rectangle { x: bars.axisWidth - 6; width: parent.width - x; height: 1; color: "#2f3741" }
            Text {
                anchors.right: parent.left
                anchors.rightMargin: -bars.axisWidth + 10
                anchors.verticalCenter: parent.top
                text: modelData
                color: bars.dimColor
                font.pixelSize: 10
            }
        }
    }
    Text {
        x: 0
        y: bars.zeroY + 3
        text: "dB-Hz"
        color: bars.dimColor
        font.pixelSize: 10
    }
    Rectangle {
        x: bars.axisWidth - 6
        y: bars.zeroY
        width: bars.width - x
        height: 1
        color: "#6b7786"
    }

    Row {
        x: bars.axisWidth
        spacing: bars.spacing
        Repeater {
            model: bars.satellites
            Item {
                readonly property real snr: Math.max(0, Math.min(bars.maxDb, modelData.signalStrength))
                readonly property color tone: Signal.color(modelData.signalStrength)
                width: bars.barWidth
                height: bars.height

                Rectangle {
                    x: 0
                    y: bars.zeroY - height
                    width: parent.width
                    height: parent.snr * bars.pixelsPerDb
                    color: modelData.inUse ? parent.tone : Signal.paleColor(modelData.signalStrength, bars.background)
                    border.color: parent.tone
                    border.width: modelData.inUse ? 0 : 2
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: bars.zeroY - parent.snr * bars.pixelsPerDb - height
                    text: modelData.signalStrength >= 0 ? modelData.signalStrength : "?"
                    color: bars.dimColor
                    font.pixelSize: 10
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: bars.zeroY + 3
                    text: modelData.system + modelData.identifier
                    color: bars.textColor
                    font.pixelSize: 12
                    font.bold: modelData.inUse
                }
            }
        }
    }
}
