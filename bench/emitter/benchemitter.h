// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef BENCHEMITTER_H
#define BENCHEMITTER_H

#include "reporttemplate.h"

#include <dbus/dbus.h>

#include <cstdint>
#include <map>
#include <string>

// A Geoclue position provider for benchmarks. It answers the calls a Geoclue
// client makes of a provider through libdbus and, when asked over its
// control interface, emits reports paced or as fast as it can, each carrying
// its send time and a timestamp of its own. Reports are patched copies of one marshalled signal written
// straight to the bus socket, so that the emitter is never what limits a run.
class BenchEmitter
{
public:
    static const char *serviceName();

    BenchEmitter();
    ~BenchEmitter();
    BenchEmitter(const BenchEmitter &) = delete;
    BenchEmitter &operator=(const BenchEmitter &) = delete;

    // Connects to the session bus and takes the provider's name.
    bool start(std::string *error);
    // Answers calls until Quit or the bus goes away; returns the exit code.
    int exec();

private:
    enum Kind : uint32_t { Position = 0, Satellite = 1 };

    void handle(DBusMessage *message);
    void reply(DBusMessage *call);
    void replyError(DBusMessage *call, const char *name, const char *text);
    void run(uint32_t kind, uint32_t count, uint32_t ratePerSecond, uint32_t idleMs, uint32_t window);
    void replyPosition(DBusMessage *call);
    bool buildSatellite(uint32_t inView, uint32_t inUse, std::string *error);
    bool waitForAck(uint32_t upTo);
    ReportTemplate &fill(uint32_t kind, uint32_t sequence, uint64_t sendNs);
    bool write(const std::string &bytes);
    static DBusMessage *positionReport(double latitude, double altitude, int32_t timestamp);
    static DBusMessage *satelliteReport(uint32_t inView, uint32_t inUse, int32_t timestamp, int32_t sequence,
                                        int32_t sendHigh, int32_t sendLow);
    void emitDone(uint32_t sent, uint64_t startNs, uint64_t endNs, uint64_t cpuNs);

    DBusConnection *m_connection = nullptr;
    int m_socket = -1;
    ReportTemplate m_position;
    ReportTemplate m_satellite;
    std::string m_batch;
    uint32_t m_serial = 0x40000000;  // far from the serials libdbus gives its own messages
    std::map<std::string, int> m_references;  // by sender: AddReference less RemoveReference
    bool m_quit = false;
    bool m_running = false;
    uint32_t m_acked = 0;  // reports the client of a windowed run said it has
    int32_t m_firstTimestamp = 0;  // the run's first report's, s since the epoch
    bool m_answerPosition = false;  // GetPosition answered with a fix, not an error
    struct
    {
        uint32_t sent = 0;
        uint64_t startNs = 0, endNs = 0, cpuNs = 0;
    } m_last;  // the last run, as its Done said
};

#endif // BENCHEMITTER_H
