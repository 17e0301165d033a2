.pragma library

// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

// Signal strength as colour: red at or below weakDb, green at or above
// strongDb (dB-Hz), the range a GPS receiver's carrier-to-noise spans.
var weakDb = 10
var strongDb = 45

function color(snr) {
    if (snr === undefined || snr < 0)
        return Qt.rgba(0.55, 0.58, 0.62, 1) // unknown
    var t = Math.max(0, Math.min(1, (snr - weakDb) / (strongDb - weakDb)))
    return Qt.hsla(t / 3, 0.75, 0.5, 1)
}

// In view only: the same hue, pale against the panel.
function paleColor(snr, background) {
    var c = color(snr)
    return Qt.tint(background, Qt.rgba(c.r, c.g, c.b, 0.3))
}
