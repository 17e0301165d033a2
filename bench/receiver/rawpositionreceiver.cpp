// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "rawpositionreceiver.h"

#include "reportlog.h"

#include <cmath>

// Decodes the sequence number and send time from each raw position signal and records them in a
// ReportLog it does not own.
RawPositionReceiver::RawPositionReceiver(ReportLog *log, QObject *parent)
    : QObject(parent), m_log(log)
{
}

void RawPositionReceiver::onPositionChanged(int fields, int timestamp, double latitude, double longitude,
                                            double altitude, const WireAccuracy &accuracy)
{
    // Read first, so that the decoding is not counted as latency.
    const uint64_t now = ReportLog::monotonicNs();
    Q_UNUSED(fields);
    Q_UNUSED(timestamp);
    Q_UNUSED(longitude);
    Q_UNUSED(accuracy);
    // Rounded, since a product just below 42 would otherwise be cut to 41.
    m_log->record(std::llround(latitude * 1e5), uint64_t(altitude), now);
}
