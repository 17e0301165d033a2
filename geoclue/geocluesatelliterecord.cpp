// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors
#include "geocluesatelliterecord.h"

#include "dbusfield.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMetaType>

namespace {

// Translates one satellite record between four int32s on the wire and a QGeoSatelliteInfo. The
// decoding sits in read(), which does not check the shape itself: the stream operator does so
// first and then relies on the default order, while a caller that knows the provider's order
// passes it. Writing puts elevation before azimuth, matching that default.
const char RecordSignature[] = "(iiii)";

} // namespace

// Must match the provider's record: PRN, elevation, azimuth, signal-to-noise.
namespace {

// Both bounds are allowed. Removing matters because satellite may be reused: an elevation of 95
// must not leave the previous record's value standing.
void setOrClear(QGeoSatelliteInfo &satellite, QGeoSatelliteInfo::Attribute attribute, qint32 value, qint32 lowest,
                qint32 highest)
{
    if (value >= lowest && value <= highest)
        satellite.setAttribute(attribute, qreal(value));
    else
        satellite.removeAttribute(attribute);
}

} // namespace

void GeoclueSatelliteRecord::read(const QDBusArgument &argument, QGeoSatelliteInfo &satellite,
                                  GeoclueDialect::RecordOrder order)
{
    qint32 prn, second, third, signalToNoise;
    argument.beginStructure();
    argument >> prn >> second >> third >> signalToNoise;
    argument.endStructure();
    // Only the two middle fields swap. For 7, 120, 45, 30 with AzimuthElevation, elevation is 45
    // and azimuth 120; in the default order 120 is no valid elevation and is cleared, and azimuth
    // becomes 45.
    const bool azimuthFirst = order == GeoclueDialect::RecordOrder::AzimuthElevation;
    satellite.setSatelliteIdentifier(prn);
    satellite.setSatelliteSystem(GeoclueDialect::systemOf(prn));
    setOrClear(satellite, QGeoSatelliteInfo::Elevation, azimuthFirst ? third : second, -90, 90);
    setOrClear(satellite, QGeoSatelliteInfo::Azimuth, azimuthFirst ? second : third, 0, 360);
    satellite.setSignalStrength(signalToNoise);
}

void GeoclueSatelliteRecord::registerMetaType()
{
    static const bool registered = (qDBusRegisterMetaType<GeoclueSatelliteRecord>(), true);
    Q_UNUSED(registered);
}

QDBusArgument &operator<<(QDBusArgument &argument, const GeoclueSatelliteRecord &record)
{
    const QGeoSatelliteInfo &satellite = record.satellite();
    argument.beginStructure();
    argument << qint32(satellite.satelliteIdentifier());
    // The conversion drops any fraction, so 45.7 goes out as 45.
    argument << qint32(satellite.attribute(QGeoSatelliteInfo::Elevation));
    argument << qint32(satellite.attribute(QGeoSatelliteInfo::Azimuth));
    argument << qint32(satellite.signalStrength());
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, GeoclueSatelliteRecord &record)
{
    QGeoSatelliteInfo satellite;
    if (isShape(argument, QDBusArgument::StructureType, RecordSignature))
        GeoclueSatelliteRecord::read(argument, satellite);
    record = GeoclueSatelliteRecord(satellite);
    return argument;
}
