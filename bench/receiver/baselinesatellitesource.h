// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef BASELINESATELLITESOURCE_H
#define BASELINESATELLITESOURCE_H

#include "wireshapes.h"

#include <QtPositioning/QGeoSatelliteInfoSource>

// The satellite baseline: the raw receiver plus the least any plugin must
// do, building both lists of QGeoSatelliteInfo of a report (in use: the
// records whose number the report lists, found by a sorted look-up) and
// emitting them from a source.
class BaselineSatelliteSource : public QGeoSatelliteInfoSource
{
    Q_OBJECT

public:
    explicit BaselineSatelliteSource(QObject *parent = nullptr);

    int minimumUpdateInterval() const override;
    Error error() const override;

public Q_SLOTS:
    void startUpdates() override;
    void stopUpdates() override;
    void requestUpdate(int timeout = 0) override;

    void onSatelliteChanged(int timestamp, int used, int visible, const QList<int> &usedPrn,
                            const QList<WireSatellite> &satellites);
};

#endif // BASELINESATELLITESOURCE_H
