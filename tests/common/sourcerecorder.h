// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef SOURCERECORDER_H
#define SOURCERECORDER_H

#include "satellitefailurespy.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtPositioning/QGeoSatelliteInfo>
#include <QtPositioning/QGeoSatelliteInfoSource>

// Everything a satellite source tells, in the order it tells it: "view",
// "use", "timeout", "error".
class SourceRecorder : public QObject
{
    Q_OBJECT
public:
    explicit SourceRecorder(QGeoSatelliteInfoSource *source);

    int count(const QString &event) const { return events.count(event); }

    SatelliteFailureSpy failures;
    QStringList events;
    QList<QList<QGeoSatelliteInfo>> inView;
    QList<QList<QGeoSatelliteInfo>> inUse;
    QList<QGeoSatelliteInfoSource::Error> errors;
};

#endif // SOURCERECORDER_H
