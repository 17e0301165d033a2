// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "sourcerecorder.h"

// Writes down each signal of a satellite source twice: its name goes into one common list, which
// keeps the order across signals, and its payload into a list of its own kind. Time-outs and
// errors come by way of the failure spy, which hides the differences between Qt versions.
SourceRecorder::SourceRecorder(QGeoSatelliteInfoSource *source)
    : failures(source)
{
    connect(source, &QGeoSatelliteInfoSource::satellitesInViewUpdated, this,
            [this](const QList<QGeoSatelliteInfo> &list) {
                events.append(QStringLiteral("view"));
                inView.append(list);
            });
    connect(source, &QGeoSatelliteInfoSource::satellitesInUseUpdated, this,
            [this](const QList<QGeoSatelliteInfo> &list) {
                events.append(QStringLiteral("use"));
                inUse.append(list);
            });
    connect(&failures, &SatelliteFailureSpy::timedOut, this, [this] { events.append(QStringLiteral("timeout")); });
    connect(&failures, &SatelliteFailureSpy::failed, this, [this](QGeoSatelliteInfoSource::Error error) {
        events.append(QStringLiteral("error"));
        errors.append(error);
    });
}
