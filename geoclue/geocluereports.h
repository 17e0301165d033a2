// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUEREPORTS_H
#define GEOCLUEREPORTS_H

#include "geoclueaccuracy.h"
#include "geocluedialect.h"

#include <QtCore/QList>
#include <QtCore/QtNumeric>
#include <QtPositioning/QGeoSatelliteInfo>

#include <optional>

QT_BEGIN_NAMESPACE
class QDBusMessage;
QT_END_NAMESPACE

// The values of a provider's reports, read from a message's arguments. One
// reader for each shape serves every way a report arrives: the provider's
// signals, those kept until its owner was known, the answers to "GetPosition",
// "GetVelocity" and "GetSatellite", and the satellite source's bus-wide
// subscription. What a provider means by its values is its dialect's
// (geocluedialect.h), which the readers apply: speed in m/s, elevation and
// azimuth each where it belongs.
class GeoclueReports
{
public:
    // The shapes subscribed to; only these are read as positions and velocities.
    static constexpr char PositionSignature[] = "iiddd(idd)";
    static constexpr char VelocitySignature[] = "iiddd";
    static constexpr char SatellitesSignature[] = "iiiaia(iiii)";

    struct Position
    {
        int fields = 0;
        int timestamp = 0;  // seconds since the epoch, unsigned on the wire
        double latitude = qQNaN();
        double longitude = qQNaN();
        double altitude = qQNaN();
        GeoclueAccuracy accuracy;

        // A latitude and a longitude claimed, and both on the globe: NaN
        // (which fails every comparison), infinity or a value beyond the
        // poles or the date line is no position.
        bool hasPosition() const;
    };

    // A field the report leaves out is NaN.
    struct Velocity
    {
        int fields = 0;
        double speed = qQNaN();      // m/s
        double direction = qQNaN();  // degrees
        double climb = qQNaN();      // m/s
    };

    struct Satellites
    {
        int used = 0;     // as the provider counts them
        int visible = 0;  // as the provider counts them
        QList<int> usedNumbers;
        QList<QGeoSatelliteInfo> inView;
    };

    // Nothing for a message of another shape.
    static std::optional<Position> position(const QDBusMessage &message);
    static std::optional<Velocity> velocity(const QDBusMessage &message, const GeoclueDialect &dialect);
    // Whatever the shape of its lists: a sender nobody named may send any,
    // and a list of another shape holds nothing. Nothing without int32s for
    // its time and counts. The time is not read: providers send 0, or garbage.
    static std::optional<Satellites> satellites(const QDBusMessage &message, const GeoclueDialect &dialect);
};

#endif // GEOCLUEREPORTS_H
