// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef REPORTLOG_H
#define REPORTLOG_H

#include <cstdint>
#include <functional>
#include <vector>

// What one round of reports did at a receiver: which sequence numbers came,
// how late, and when the first and last came. Reports are told apart by the
// sequence number the emitter put in them.
class ReportLog
{
public:
    static uint64_t monotonicNs();

    // Sequence numbers below warmUp are counted but kept out of the latencies;
    // without timeLatencies none are kept.
    void reset(uint32_t expected, uint32_t warmUp, bool timeLatencies = true);
    void record(int64_t sequence, uint64_t sendNs, uint64_t receiveNs);
    void recordMalformed() { ++m_malformed; }
    // Called with n + 1 once report n arrives, n + 1 a multiple of `window`.
    void setWindow(uint32_t window, std::function<void(uint32_t)> filled);

    uint32_t expected() const { return uint32_t(m_seen.size()); }
    uint32_t received() const { return m_received; }
    uint32_t duplicates() const { return m_duplicates; }
    uint32_t unexpected() const { return m_unexpected; }
    uint32_t malformed() const { return m_malformed; }
    uint64_t firstReceiveNs() const { return m_firstReceiveNs; }
    uint64_t lastReceiveNs() const { return m_lastReceiveNs; }
    // The latest any report past the warm-up came, kept also without latencies.
    int64_t maxLatencyNs() const { return m_maxLatencyNs; }
    std::vector<int64_t> &latencies() { return m_latencies; }

private:
    std::vector<uint8_t> m_seen;
    std::vector<int64_t> m_latencies;  // ns, in order of arrival
    uint32_t m_warmUp = 0;
    bool m_timeLatencies = true;
    uint32_t m_received = 0;
    uint32_t m_duplicates = 0;
    uint32_t m_unexpected = 0;
    uint32_t m_malformed = 0;
    uint64_t m_firstReceiveNs = 0;
    uint64_t m_lastReceiveNs = 0;
    int64_t m_maxLatencyNs = 0;
    uint32_t m_window = 0;
    std::function<void(uint32_t)> m_filled;
};

#endif // REPORTLOG_H
