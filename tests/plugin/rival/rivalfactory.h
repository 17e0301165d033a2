// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef RIVALFACTORY_H
#define RIVALFACTORY_H

#include "qtpositioningcompat.h"

#include <QtCore/QObject>
#include <QtPositioning/QGeoPositionInfoSourceFactory>

// A position plugin ranked 1000, as Qt 6's Geoclue 2 plugin is: the one that
// the default source comes from unless ours ranks higher. Its sources are
// Qt's NMEA source, which needs nothing to be made.
class RivalFactory : public QObject, public QGeoPositionInfoSourceFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GEOCLUE_POSITION_SOURCE_IID FILE "rival.json")
    Q_INTERFACES(QGeoPositionInfoSourceFactory)

public:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QGeoPositionInfoSource *positionInfoSource(QObject *parent, const QVariantMap &parameters) override;
    QGeoSatelliteInfoSource *satelliteInfoSource(QObject *parent, const QVariantMap &parameters) override;
    QGeoAreaMonitorSource *areaMonitor(QObject *parent, const QVariantMap &parameters) override;
#else
    QGeoPositionInfoSource *positionInfoSource(QObject *parent) override;
    QGeoSatelliteInfoSource *satelliteInfoSource(QObject *parent) override;
    QGeoAreaMonitorSource *areaMonitor(QObject *parent) override;
#endif
};

#endif // RIVALFACTORY_H
