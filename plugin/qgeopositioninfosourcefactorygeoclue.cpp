// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "qgeopositioninfosourcefactorygeoclue.h"

#include "qgeopositioninfosourcegeocluemaster.h"
#include "qgeosatelliteinfosourcegeocluemaster.h"

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)

// Makes a new source on every call and keeps no pointer to it, so the parent passed in is its
// owner; with a null parent the caller must delete it. The Qt version picks one of two sets of
// definitions at build time, and both behave alike.
QGeoPositionInfoSource *QGeoPositionInfoSourceFactoryGeoclue::positionInfoSource(QObject *parent,
                                                                                 const QVariantMap &parameters)
{
    Q_UNUSED(parameters);
    return new QGeoPositionInfoSourceGeoclueMaster(parent);
}

QGeoSatelliteInfoSource *QGeoPositionInfoSourceFactoryGeoclue::satelliteInfoSource(QObject *parent,
                                                                                   const QVariantMap &parameters)
{
    Q_UNUSED(parameters);
    return new QGeoSatelliteInfoSourceGeoclueMaster(parent);
}

QGeoAreaMonitorSource *QGeoPositionInfoSourceFactoryGeoclue::areaMonitor(QObject *parent,
                                                                         const QVariantMap &parameters)
{
    Q_UNUSED(parent);
    Q_UNUSED(parameters);
    // Null tells the caller that this plugin offers no area monitoring; parent gains no child.
    return nullptr;
}

#else

// Before Qt 6 the factory's virtuals pass no parameter map, so only the signatures differ here; a
// change to one set belongs in the other too.
QGeoPositionInfoSource *QGeoPositionInfoSourceFactoryGeoclue::positionInfoSource(QObject *parent)
{
    return new QGeoPositionInfoSourceGeoclueMaster(parent);
}

QGeoSatelliteInfoSource *QGeoPositionInfoSourceFactoryGeoclue::satelliteInfoSource(QObject *parent)
{
    return new QGeoSatelliteInfoSourceGeoclueMaster(parent);
}

QGeoAreaMonitorSource *QGeoPositionInfoSourceFactoryGeoclue::areaMonitor(QObject *parent)
{
    Q_UNUSED(parent);
    return nullptr;
}

#endif
