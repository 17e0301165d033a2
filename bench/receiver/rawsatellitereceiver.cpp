// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "rawsatellitereceiver.h"

#include "reportlog.h"

// Reads a report's sequence number and send time from the strengths of its first three satellites
// and records them, or counts the report as malformed if its lists do not fit its counts.
RawSatelliteReceiver::RawSatelliteReceiver(ReportLog *log, QObject *parent)
    : QObject(parent), m_log(log)
{
}

void RawSatelliteReceiver::onSatelliteChanged(int timestamp, int used, int visible, const QList<int> &usedPrn,
                                              const QList<WireSatellite> &satellites)
{
    const uint64_t now = ReportLog::monotonicNs();
    Q_UNUSED(timestamp);
    if (satellites.size() != visible || usedPrn.size() != used || satellites.size() < 3) {
        m_log->recordMalformed();
        return;
    }
    // The second satellite holds the bits from 31 up, the third the low 31: 1 and 5 give
    // 2147483653.
    const uint64_t sent = (uint64_t(uint32_t(satellites.at(1).snr)) << 31)
                          | uint64_t(uint32_t(satellites.at(2).snr));
    m_log->record(satellites.at(0).snr, sent, now);
}
