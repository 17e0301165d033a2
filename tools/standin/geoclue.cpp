// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geoclue.h"

#include <QDateTime>
#include <QList>

namespace {

// Builds provider details, client paths and canned reports, the reports as lists in the order of
// the D-Bus reply's arguments. The default reports are stamped with the current second at each
// call, so two calls may differ in their timestamp. position() and satellite() register the record
// types before wrapping a record in a variant; velocity reports hold plain numbers and need no
// such step.
int now()
{
    return int(QDateTime::currentSecsSinceEpoch());
}

// A value of a registered record type carries its D-Bus signature, an array
// of them too.
void registerShapes()
{
    // The static's initialiser runs the registration once, on the first call.
    static const bool registered = (registerWireShapes(), true);
    Q_UNUSED(registered)
}

} // namespace

ProviderInfo Geoclue::defaultProvider()
{
    return {QStringLiteral("StandIn"), QStringLiteral("Stand-in provider"), providerService,
            providerPath};
}

QString Geoclue::clientPath(int n)
{
    return masterPath + QStringLiteral("/client") + QString::number(n);
}

QVariantList Geoclue::defaultPosition()
{
    using namespace GeoclueNames;
    return position(Latitude | Longitude | Altitude, now(), 48.8584, 2.2945, 35.0, DetailedAccuracy,
                    5.0, 8.0);
}

QVariantList Geoclue::position(int fields, int timestamp, double latitude, double longitude,
                               double altitude, int level, double horizontal, double vertical)
{
    registerShapes();
    return {fields, timestamp, latitude, longitude, altitude,
            QVariant::fromValue(WireAccuracy{level, horizontal, vertical})};
}

QVariantList Geoclue::defaultVelocity()
{
    using namespace GeoclueNames;
    return {Speed | Direction | Climb, now(), 10.0, 90.0, 0.5};
}

QVariantList Geoclue::defaultSatellite()
{
    // Three satellites are in view and two of them, 5 and 12, in use, so satellite() puts the
    // counts 2 and 3 ahead of the lists.
    return satellite(now(), {5, 12}, {{5, 45, 90, 38}, {12, 30, 180, 30}, {20, 10, 270, 20}});
}

QVariantList Geoclue::satellite(int timestamp, const QList<int> &used,
                                const QList<WireSatellite> &visible)
{
    registerShapes();
    return {timestamp, int(used.size()), int(visible.size()), QVariant::fromValue(used),
            QVariant::fromValue(visible)};
}
