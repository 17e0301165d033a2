// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

import GeoclueTestEnvironment 1.0
import QtQuick 2.0
import QtTest 1.0
import QtPositioning 5.2

// Qt's QML client, not ours, asks for the plugin by name and gets a position
// from the stand-in service.
TestCase {
    name: "PositionSource"

    PositionSource {
        id: source
        name: "geoclue"
        active: false
    }

    SignalSpy {
        id: positions
        target: source
        signalName: "positionChanged"
    }

    function test_positionFromGeoclue() {
        compare(source.valid, true)
        compare(source.name, "geoclue")
        compare(source.sourceError, PositionSource.NoError)

        source.update()
        tryCompare(positions, "count", 1, 10000)
        verify(source.position.latitudeValid)
        verify(source.position.longitudeValid)
        fuzzyCompare(source.position.coordinate.latitude, 48.8584, 1e-9)
        fuzzyCompare(source.position.coordinate.longitude, 2.2945, 1e-9)
        fuzzyCompare(source.position.coordinate.altitude, 35.0, 1e-9)
        fuzzyCompare(source.position.horizontalAccuracy, 5.0, 1e-9)
    }
}
