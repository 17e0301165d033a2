// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUE_H
#define GEOCLUE_H

#include "providerinfo.h"
#include "wireshapes.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>

// Geoclue 1 names and the values the stand-in answers with unless told otherwise.
namespace Geoclue {

inline const QString masterService = QStringLiteral("org.freedesktop.Geoclue.Master");
inline const QString masterPath = QStringLiteral("/org/freedesktop/Geoclue/Master");
inline const QString providerService = QStringLiteral("org.freedesktop.Geoclue.Providers.StandIn");
inline const QString providerPath = QStringLiteral("/org/freedesktop/Geoclue/Providers/StandIn");

inline const QString masterInterface = QStringLiteral("org.freedesktop.Geoclue.Master");
inline const QString masterClientInterface = QStringLiteral("org.freedesktop.Geoclue.MasterClient");
inline const QString geoclueInterface = QStringLiteral("org.freedesktop.Geoclue");
inline const QString positionInterface = QStringLiteral("org.freedesktop.Geoclue.Position");
inline const QString velocityInterface = QStringLiteral("org.freedesktop.Geoclue.Velocity");
inline const QString satelliteInterface = QStringLiteral("org.freedesktop.Geoclue.Satellite");

ProviderInfo defaultProvider();
QString clientPath(int n);

// GetStatus and StatusChanged: must match Geoclue's GeoclueStatus.
enum { acquiringStatus = 2, defaultStatus = 3 };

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
