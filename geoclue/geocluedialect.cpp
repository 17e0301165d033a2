// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geocluedialect.h"

#include "geocluenames.h"

namespace {

using Speed = GeoclueDialect::SpeedUnit;
using Order = GeoclueDialect::RecordOrder;

const GeoclueDialect Documented {"documented", Speed::Knots, Order::ElevationAzimuth, true, true};
const GeoclueDialect Hybris {"hybris", Speed::Knots, Order::ElevationAzimuth, true, true, true};
const GeoclueDialect HybrisCommunity {"hybris-community", Speed::MetresPerSecond, Order::AzimuthElevation, false,
                                      true};
const GeoclueDialect Gpsd3 {"gpsd3", Speed::MetresPerSecond, Order::AzimuthElevation, true, false};
// Cell and Wi-Fi positions: no speed, no satellites.
const GeoclueDialect Mls {"mls", Speed::Knots, Order::ElevationAzimuth, true, false};

// Jolla's provider and the community's share the service name; only
// Jolla's describes itself so.
const char JollaHybrisDescription[] = "Android GPS provider";

QString providerService(const char *name)
{
    return QLatin1String(GeoclueNames::ProviderServicePrefix) + QLatin1String(name);
}

struct NumberRange
{
    int first;
    int last;
    QGeoSatelliteInfo::SatelliteSystem system;
};

// As the providers and gpsd number them; SBAS (33-64) and the rest are no
// system of Qt's.
const NumberRange SystemRanges[] = {
    {1, 32, QGeoSatelliteInfo::GPS},
    {65, 96, QGeoSatelliteInfo::GLONASS},
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    {193, 200, QGeoSatelliteInfo::QZSS},
    {201, 263, QGeoSatelliteInfo::BEIDOU},
    {301, 336, QGeoSatelliteInfo::GALILEO},
    {401, 463, QGeoSatelliteInfo::BEIDOU},
#endif
};

} // namespace

GeoclueDialect GeoclueDialect::of(const QString &service, const QString &description)
{
    if (service == providerService("Hybris"))
        return description == QLatin1String(JollaHybrisDescription) ? Hybris : HybrisCommunity;
    if (service == providerService("Gpsd3"))
        return Gpsd3;
    if (service == providerService("Mlsdb"))
        return Mls;
    return Documented;
}

QGeoSatelliteInfo::SatelliteSystem GeoclueDialect::systemOf(int number)
{
    for (const NumberRange &range : SystemRanges) {
        if (number >= range.first && number <= range.last)
            return range.system;
    }
    return QGeoSatelliteInfo::Undefined;
}

double GeoclueDialect::metresPerSecond(double speed) const
{
    return speedUnit == SpeedUnit::Knots ? speed * 1852 / 3600 : speed;
}
