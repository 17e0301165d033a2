// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef SATELLITEREPORTS_H
#define SATELLITEREPORTS_H

#include "wireshapes.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtPositioning/QGeoSatelliteInfo>

using Records = QList<WireSatellite>;

// The system a satellite of that number belongs to, as providers number
// them (SBAS, 33-64, is none of Qt's); Qt 5 knows GPS and GLONASS only.
inline QGeoSatelliteInfo::SatelliteSystem expectedSystem(int prn)
{
    if (prn >= 1 && prn <= 32)
        return QGeoSatelliteInfo::GPS;
    if (prn >= 65 && prn <= 96)
        return QGeoSatelliteInfo::GLONASS;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (prn >= 193 && prn <= 200)
        return QGeoSatelliteInfo::QZSS;
    if ((prn >= 201 && prn <= 263) || (prn >= 401 && prn <= 463))
        return QGeoSatelliteInfo::BEIDOU;
    if (prn >= 301 && prn <= 336)
        return QGeoSatelliteInfo::GALILEO;
#endif
    return QGeoSatelliteInfo::Undefined;
}

// What the satellite source is to make of one record of a provider that
// speaks as Geoclue documents: an angle outside its range is no value.
inline QGeoSatelliteInfo satellite(const WireSatellite &r)
{
    QGeoSatelliteInfo info;
    info.setSatelliteIdentifier(r.prn);
    info.setSatelliteSystem(expectedSystem(r.prn));
    if (r.elevation >= -90 && r.elevation <= 90)
        info.setAttribute(QGeoSatelliteInfo::Elevation, qreal(r.elevation));
    if (r.azimuth >= 0 && r.azimuth <= 360)
        info.setAttribute(QGeoSatelliteInfo::Azimuth, qreal(r.azimuth));
    info.setSignalStrength(r.snr);
    return info;
}

inline QList<QGeoSatelliteInfo> satellites(const Records &records)
{
    QList<QGeoSatelliteInfo> result;
    for (const WireSatellite &r : records)
        result.append(satellite(r));
    return result;
}

// The five values of a report in their D-Bus types: i, i, i, ai, a(iiii).
inline QVariantList report(int timestamp, int used, int visible, const QList<int> &usedPrn,
                           const Records &records)
{
    return {timestamp, used, visible, QVariant::fromValue(usedPrn), QVariant::fromValue(records)};
}

// The warnings of a report whose counts do not match its lists.
inline QString inViewWarning(int records, int visible)
{
    return QStringLiteral("QGeoSatelliteInfoSourceGeoclueMaster number of in view QGeoSatelliteInfos (%1) "
                          "does not match expected number of in view satellites (%2).")
        .arg(records)
        .arg(visible);
}

inline QString inUseWarning(int inUse, int used)
{
    return QStringLiteral("QGeoSatelliteInfoSourceGeoclueMaster number of in use QGeoSatelliteInfos (%1) "
                          "does not match expected number of in use satellites (%2).")
        .arg(inUse)
        .arg(used);
}

#endif // SATELLITEREPORTS_H
