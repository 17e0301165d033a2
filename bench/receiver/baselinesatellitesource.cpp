// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "baselinesatellitesource.h"

#include <algorithm>
#include <vector>

// Turns each satellite report passed to its slot into two Qt satellite lists and emits both at
// once, keeping nothing between reports. Starting, stopping and requesting updates do nothing, so
// reports must be delivered to onSatelliteChanged from outside.
BaselineSatelliteSource::BaselineSatelliteSource(QObject *parent)
    : QGeoSatelliteInfoSource(parent)
{
}

int BaselineSatelliteSource::minimumUpdateInterval() const
{
    return 0;
}

QGeoSatelliteInfoSource::Error BaselineSatelliteSource::error() const
{
    return NoError;
}

void BaselineSatelliteSource::startUpdates()
{
}

void BaselineSatelliteSource::stopUpdates()
{
}

void BaselineSatelliteSource::requestUpdate(int timeout)
{
    Q_UNUSED(timeout);
}

void BaselineSatelliteSource::onSatelliteChanged(int timestamp, int used, int visible, const QList<int> &usedPrn,
                                                 const QList<WireSatellite> &satellites)
{
    Q_UNUSED(timestamp);
    Q_UNUSED(used);
    Q_UNUSED(visible);
    std::vector<int> inUsePrn(usedPrn.cbegin(), usedPrn.cend());
    // The binary search below needs sorted numbers; sorting a copy leaves the caller's list alone.
    std::sort(inUsePrn.begin(), inUsePrn.end());
    QList<QGeoSatelliteInfo> inView;
    QList<QGeoSatelliteInfo> inUse;
    inView.reserve(satellites.size());
    for (const WireSatellite &raw : satellites) {
        QGeoSatelliteInfo satellite;
        satellite.setSatelliteIdentifier(raw.prn);
        satellite.setAttribute(QGeoSatelliteInfo::Elevation, qreal(raw.elevation));
        satellite.setAttribute(QGeoSatelliteInfo::Azimuth, qreal(raw.azimuth));
        satellite.setSignalStrength(raw.snr);
        inView.append(satellite);
        // Records keep their own order: listed numbers 3 and 1 with records 1, 2 and 3 give 1 and
        // 3 in use.
        if (std::binary_search(inUsePrn.cbegin(), inUsePrn.cend(), raw.prn))
            inUse.append(satellite);
    }
    // Both signals are emitted for every report, even with an empty list.
    emit satellitesInViewUpdated(inView);
    emit satellitesInUseUpdated(inUse);
}
