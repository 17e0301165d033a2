// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef QGEOPOSITIONINFOSOURCEFACTORYGEOCLUE_H
#define QGEOPOSITIONINFOSOURCEFACTORYGEOCLUE_H

#include "qtpositioningcompat.h"

#include <QtCore/QObject>
#include <QtPositioning/QGeoPositionInfoSourceFactory>

// Lets Qt Positioning load this plugin and ask it for sources through the factory interface.
// QObject has to stay the first base, as moc requires, and Q_INTERFACES lets qobject_cast reach
// the second one. The object holds no state of its own, so calls need no order and don't affect
// each other.
class QGeoPositionInfoSourceFactoryGeoclue : public QObject, public QGeoPositionInfoSourceFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GEOCLUE_POSITION_SOURCE_IID FILE "plugin.json")
    Q_INTERFACES(QGeoPositionInfoSourceFactory)

public:
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // The sources need no parameters; whatever an application passes is ignored.
    QGeoPositionInfoSource *positionInfoSource(QObject *parent, const QVariantMap &parameters) override;
    QGeoSatelliteInfoSource *satelliteInfoSource(QObject *parent, const QVariantMap &parameters) override;
    QGeoAreaMonitorSource *areaMonitor(QObject *parent, const QVariantMap &parameters) override;
#else
    // These match the virtuals of Qt 5, and override turns a mismatch with the base into a build
    // error.
    QGeoPositionInfoSource *positionInfoSource(QObject *parent) override;
    QGeoSatelliteInfoSource *satelliteInfoSource(QObject *parent) override;
    QGeoAreaMonitorSource *areaMonitor(QObject *parent) override;
#endif
};

#endif // QGEOPOSITIONINFOSOURCEFACTORYGEOCLUE_H
