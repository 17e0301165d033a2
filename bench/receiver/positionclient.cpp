// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "positionclient.h"

#include "reportlog.h"

#include <QtPositioning/QGeoPositionInfo>

#include <cmath>

// Records each position update in the ReportLog under its sequence number, then spins if asked to
// imitate a slow client.
PositionClient::PositionClient(ReportLog *log, int busyUs, QObject *parent)
    : QObject(parent), m_log(log), m_busyUs(busyUs)
{
}

void PositionClient::onPositionUpdated(const QGeoPositionInfo &info)
{
    const uint64_t now = ReportLog::monotonicNs();
    const QGeoCoordinate coordinate = info.coordinate();
    m_log->record(std::llround(coordinate.latitude() * 1e5), uint64_t(coordinate.altitude()), now);
    if (m_busyUs) {
        // Starts after the report is recorded, so the spin delays the reports behind it, not this
        // one.
        const uint64_t until = ReportLog::monotonicNs() + uint64_t(m_busyUs) * 1000;
        while (ReportLog::monotonicNs() < until) {
        }
    }
}
