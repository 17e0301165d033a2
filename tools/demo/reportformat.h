// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef REPORTFORMAT_H
#define REPORTFORMAT_H

#include <QDateTime>
#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QGeoSatelliteInfo>
#include <QList>
#include <QString>

// How the demo shows what the sources report, one line each.
namespace ReportFormat {

// What the columns mean, for the top of the output.
QStringList legend();

// "08:15:00  52.516202 N   13.393197 E  alt 35.8 m  ±5.5 m  1.3 m/s  heading 0°";
// what the position lacks is left out.
QString position(const QGeoPositionInfo &info);

// The pieces of a position line, for views that lay them out otherwise.
QString time(const QDateTime &timestamp);            // "08:15:00" local time, or "--:--:--"
QString coordinate(const QGeoCoordinate &coordinate); // "52.516202 N   13.393197 E"
QString metres(double metres);                        // "35.8 m"
QString accuracy(double metres);                      // "±5.5 m"
QString speed(double metresPerSecond);                // "1.3 m/s"
QString heading(double degrees);                      // "0°", 0 to 359

// "satellites 8 of 11 in use:  *G2 63°/118° 49  ...  G6 6°/331° 24": in use of
// in view, then each satellite in view: its system's letter and PRN (* in
// use), elevation/azimuth, SNR.
QString satellites(const QList<QGeoSatelliteInfo> &inView, const QList<QGeoSatelliteInfo> &inUse);

// A satellite system as one letter, the one NMEA 0183 gives its talker:
// G GPS, R GLONASS, E Galileo, C BeiDou, J QZSS; "?" for any other.
QString systemLetter(QGeoSatelliteInfo::SatelliteSystem system);
// "GPS", "GLONASS", ...; "other" for Undefined and the rest.
QString systemName(QGeoSatelliteInfo::SatelliteSystem system);
// The systems that this Qt tells apart, in the order legends list them,
// Undefined last: Qt 5 knows GPS and GLONASS only.
QList<QGeoSatelliteInfo::SatelliteSystem> systems();

} // namespace ReportFormat

#endif
