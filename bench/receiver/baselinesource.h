// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef BASELINESOURCE_H
#define BASELINESOURCE_H

#include "wireshapes.h"

#include <QtPositioning/QGeoPositionInfoSource>

// The second baseline: the raw receiver plus the least any plugin must do,
// building a QGeoPositionInfo of the report and emitting it from a source.
// Its timestamp is in local time, as the plugin's are, or in UTC, to show
// what the conversion to local time costs.
class BaselineSource : public QGeoPositionInfoSource
{
    Q_OBJECT

public:
    explicit BaselineSource(Qt::TimeSpec timeSpec, QObject *parent = nullptr);

    QGeoPositionInfo lastKnownPosition(bool fromSatellitePositioningMethodsOnly = false) const override;
    PositioningMethods supportedPositioningMethods() const override;
    int minimumUpdateInterval() const override;
    Error error() const override;

public Q_SLOTS:
    void startUpdates() override;
    void stopUpdates() override;
    void requestUpdate(int timeout = 0) override;

    void onPositionChanged(int fields, int timestamp, double latitude, double longitude, double altitude,
                           const WireAccuracy &accuracy);

private:
    Qt::TimeSpec m_timeSpec;
};

#endif // BASELINESOURCE_H
