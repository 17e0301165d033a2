// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "satelliteclient.h"

#include "reportlog.h"

#include <QtPositioning/QGeoSatelliteInfo>

// Turns a well-sized pair of satellite lists into one ReportLog record: onInView() leaves its
// list's size for onInUse(), which checks both sizes and decodes the first three records, so the
// expected in-use count must be at least 3.
SatelliteClient::SatelliteClient(ReportLog *log, int inView, int inUse, QObject *parent)
    : QObject(parent), m_log(log), m_expectedInView(inView), m_expectedInUse(inUse)
{
}

void SatelliteClient::onInView(const QList<QGeoSatelliteInfo> &satellites)
{
    m_lastInView = satellites.size();
}

void SatelliteClient::onInUse(const QList<QGeoSatelliteInfo> &satellites)
{
    const uint64_t now = ReportLog::monotonicNs();
    const int inView = m_lastInView;
    // Used up here, so an in-use list with no new in-view list before it fails the size check.
    m_lastInView = -1;
    // The source's time-out clears both lists once reports stop.
    if (satellites.isEmpty() && inView == 0) {
        ++m_empty;
        return;
    }
    if (inView != m_expectedInView || satellites.size() != m_expectedInUse) {
        m_log->recordMalformed();
        return;
    }
    // Each half carries 31 bits, what a non-negative int can hold: 2 and 5 give 2 * 2^31 + 5 =
    // 4294967301.
    const uint64_t sent = (uint64_t(uint32_t(satellites.at(1).signalStrength())) << 31)
                          | uint64_t(uint32_t(satellites.at(2).signalStrength()));
    m_log->record(satellites.at(0).signalStrength(), sent, now);
}
