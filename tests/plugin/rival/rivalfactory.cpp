// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "rivalfactory.h"

#include <QtPositioning/QNmeaPositionInfoSource>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)

// Both Qt versions get the same behaviour; only the signatures differ, and the Qt 6 parameters are
// ignored. The parent passed in owns the new source.
QGeoPositionInfoSource *RivalFactory::positionInfoSource(QObject *parent, const QVariantMap &)
{
    return new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
}

QGeoSatelliteInfoSource *RivalFactory::satelliteInfoSource(QObject *, const QVariantMap &)
{
    // Null says that there is no such source: this plugin competes for positions alone, and
    // areaMonitor() answers the same way.
    return nullptr;
}

QGeoAreaMonitorSource *RivalFactory::areaMonitor(QObject *, const QVariantMap &)
{
    return nullptr;
}

#else

QGeoPositionInfoSource *RivalFactory::positionInfoSource(QObject *parent)
{
    return new QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode, parent);
}

QGeoSatelliteInfoSource *RivalFactory::satelliteInfoSource(QObject *)
{
    return nullptr;
}

QGeoAreaMonitorSource *RivalFactory::areaMonitor(QObject *)
{
    return nullptr;
}

#endif
