// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUE_H
#define GEOCLUE_H

#include "geocluenames.h"
#include "providerinfo.h"
#include "wireshapes.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>

// Geoclue 1 names and the values the stand-in answers with unless told otherwise.
namespace Geoclue {

inline const QString masterService = QLatin1String(GeoclueNames::MasterService);
inline const QString masterPath = QLatin1String(GeoclueNames::MasterPath);
inline const QString providerService =
    QLatin1String(GeoclueNames::ProviderServicePrefix) + QLatin1String("StandIn");
inline const QString providerPath =
    QLatin1String(GeoclueNames::ProviderPathPrefix) + QLatin1String("StandIn");

inline const QString masterInterface = QLatin1String(GeoclueNames::MasterInterface);
inline const QString masterClientInterface = QLatin1String(GeoclueNames::MasterClientInterface);
inline const QString geoclueInterface = QLatin1String(GeoclueNames::GeoclueInterface);
inline const QString positionInterface = QLatin1String(GeoclueNames::PositionInterface);
inline const QString velocityInterface = QLatin1String(GeoclueNames::VelocityInterface);
inline const QString satelliteInterface = QLatin1String(GeoclueNames::SatelliteInterface);

ProviderInfo defaultProvider();
QString clientPath(int n);

// GetStatus and StatusChanged.
enum { acquiringStatus = GeoclueNames::AcquiringStatus, defaultStatus = GeoclueNames::AvailableStatus };

// GetPosition: fields, timestamp, latitude, longitude, altitude, (level, horizontal, vertical)
QVariantList defaultPosition();
QVariantList position(int fields, int timestamp, double latitude, double longitude,
                      double altitude, int level, double horizontal, double vertical);
// GetVelocity: fields, timestamp, speed, direction, climb
QVariantList defaultVelocity();
// GetSatellite: timestamp, used, visible, used PRNs, (PRN, elevation, azimuth, SNR) records
QVariantList defaultSatellite();
QVariantList satellite(int timestamp, const QList<int> &used,
                       const QList<WireSatellite> &visible);

} // namespace Geoclue

#endif
