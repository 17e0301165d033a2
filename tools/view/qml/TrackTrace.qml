// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

import QtQuick 2.15

// The last fixes as a trace, north up, fitted into the item, with a scale
// bar; the latest fix as a dot. Distances from the latest fix come from
// QGeoCoordinate itself (distanceTo, azimuthTo): nothing is fetched.
Item {
    id: trace

    property var track: []
    property color textColor: "white"
    property color dimColor: "grey"
    readonly property real inset: 14
    readonly property real minimumSpan: 20 // metres across, however short the track

    // Each fix in metres east and north of the latest, and the pixels a metre takes.
    readonly property var frame: fit(track)
    readonly property real scaleMetres: niceLength(Math.max(1, (width / 3) / frame.pixelsPerMetre))

    function fit(coordinates) {
        var points = []
        if (coordinates.length === 0)
            return { points: points, pixelsPerMetre: 1, originX: width / 2, originY: height / 2 }
        var last = coordinates[coordinates.length - 1]
        var minX = 0, maxX = 0, minY = 0, maxY = 0
        for (var i = 0; i < coordinates.length; ++i) {
            var d = last.distanceTo(coordinates[i])
            var a = last.azimuthTo(coordinates[i]) * Math.PI / 180
            var p = { x: d * Math.sin(a), y: d * Math.cos(a) }
            points.push(p)
            minX = Math.min(minX, p.x); maxX = Math.max(maxX, p.x)
            minY = Math.min(minY, p.y); maxY = Math.max(maxY, p.y)
        }
        var spanX = Math.max(maxX - minX, minimumSpan)
        var spanY = Math.max(maxY - minY, minimumSpan)
        var usableH = height - 2 * inset - 28 // the scale bar below
        var ppm = Math.min((width - 2 * inset) / spanX, usableH / spanY)
        return {
            points: points,
            pixelsPerMetre: ppm,
            originX: width / 2 - (minX + maxX) / 2 * ppm,
            originY: inset + usableH / 2 + (minY + maxY) / 2 * ppm
        }
    }

    // 1, 2 or 5 times a power of ten, at most the given length.
    function niceLength(metres) {
        var power = Math.pow(10, Math.floor(Math.log(metres) / Math.LN10))
        var steps = [5, 2, 1]
        for (var i = 0; i < steps.length; ++i) {
            if (steps[i] * power <= metres)
                return steps[i] * power
        }
        return power
    }

    onFrameChanged: canvas.requestPaint()
    onWidthChanged: canvas.requestPaint()
    onHeightChanged: canvas.requestPaint()

    Text {
        text: "track, last " + trace.track.length + " fixes"
        color: trace.dimColor
        font.pixelSize: 13
    }
    Text {
        anchors.right: parent.right
        text: "N \u2191"
        color: trace.dimColor
        font.pixelSize: 13
    }

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            var ctx = getContext("2d")
            ctx.reset()
            var f = trace.frame
            var n = f.points.length
            if (n === 0)
                return
            function px(p) { return f.originX + p.x * f.pixelsPerMetre }
            function py(p) { return f.originY - p.y * f.pixelsPerMetre }
            ctx.lineJoin = "round"
            ctx.lineCap = "round"
            ctx.lineWidth = 2.5
            ctx.strokeStyle = "#4aa8ff"
            ctx.beginPath()
            ctx.moveTo(px(f.points[0]), py(f.points[0]))
            for (var i = 1; i < n; ++i)
                ctx.lineTo(px(f.points[i]), py(f.points[i]))
            ctx.stroke()
            // The oldest fix shown as a ring, the latest as a dot.
            ctx.lineWidth = 2
            ctx.beginPath()
            ctx.arc(px(f.points[0]), py(f.points[0]), 4, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.fillStyle = "#ffffff"
            ctx.beginPath()
            ctx.arc(px(f.points[n - 1]), py(f.points[n - 1]), 5, 0, 2 * Math.PI)
            ctx.fill()
        }
    }

    // Scale bar
    Item {
        id: scaleBar
        x: trace.inset
        anchors.bottom: parent.bottom
        width: trace.scaleMetres * trace.frame.pixelsPerMetre
        height: 22
        visible: trace.track.length > 0
        Rectangle { y: 14; width: parent.width; height: 2; color: trace.textColor }
        Rectangle { y: 9; width: 2; height: 12; color: trace.textColor }
        Rectangle { x: parent.width - 2; y: 9; width: 2; height: 12; color: trace.textColor }
        Text {
            x: parent.width + 8
            y: 6
            text: trace.scaleMetres >= 1000 ? trace.scaleMetres / 1000 + " km" : trace.scaleMetres + " m"
            color: trace.textColor
            font.pixelSize: 13
        }
    }
}
