// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors
#include "geocluesatelliterecord.h"

#include "dbusfield.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMetaType>

namespace {

const char RecordSignature[] = "(iiii)";

} // namespace

// Must match the provider's record: PRN, elevation, azimuth, signal-to-noise.
void GeoclueSatelliteRecord::read(const QDBusArgument &argument, QGeoSatelliteInfo &satellite)
{
    qint32 prn, elevation, azimuth, signalToNoise;
    argument.beginStructure();
    argument >> prn >> elevation >> azimuth >> signalToNoise;
    argument.endStructure();
    satellite.setSatelliteIdentifier(prn);
    satellite.setAttribute(QGeoSatelliteInfo::Elevation, qreal(elevation));
    satellite.setAttribute(QGeoSatelliteInfo::Azimuth, qreal(azimuth));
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
