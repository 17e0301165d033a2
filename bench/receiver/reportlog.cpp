// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "reportlog.h"

#include <algorithm>
#include <ctime>

// Sorts the reports of a round into received, duplicate and unexpected, and times the received
// ones. reset() must come first, as it sets how many sequence numbers record() accepts; the window
// set by setWindow() outlasts it.
uint64_t ReportLog::monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

void ReportLog::reset(uint32_t expected, uint32_t warmUp, bool timeLatencies)
{
    m_seen.assign(expected, 0);
    m_latencies.clear();
    if (timeLatencies)
        m_latencies.reserve(expected);
    m_warmUp = warmUp;
    m_timeLatencies = timeLatencies;
    m_received = m_duplicates = m_unexpected = m_malformed = 0;
    m_firstReceiveNs = m_lastReceiveNs = 0;
    m_maxLatencyNs = 0;
}

void ReportLog::record(int64_t sequence, uint64_t sendNs, uint64_t receiveNs)
{
    if (sequence < 0 || uint64_t(sequence) >= m_seen.size()) {
        ++m_unexpected;
        return;
    }
    if (m_seen[size_t(sequence)]) {
        ++m_duplicates;
        return;
    }
    m_seen[size_t(sequence)] = 1;
    ++m_received;
    // Zero stands for no report yet.
    if (!m_firstReceiveNs)
        m_firstReceiveNs = receiveNs;
    m_lastReceiveNs = receiveNs;
    if (uint64_t(sequence) >= m_warmUp) {
        // Signed, so a send time after the arrival gives a negative latency, not a huge one.
        const int64_t latency = int64_t(receiveNs - sendNs);
        m_maxLatencyNs = std::max(m_maxLatencyNs, latency);
        if (m_timeLatencies)
            m_latencies.push_back(latency);
    }
    // With a window of 100, report 99 calls m_filled(100), even if earlier ones are missing. A
    // window of 0 turns this off.
    if (m_window && (uint64_t(sequence) + 1) % m_window == 0)
        m_filled(uint32_t(sequence) + 1);
}

void ReportLog::setWindow(uint32_t window, std::function<void(uint32_t)> filled)
{
    m_window = window;
    m_filled = std::move(filled);
}
