// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef BENCHRECEIVER_H
#define BENCHRECEIVER_H

#include "emittercontrol.h"
#include "reportlog.h"

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>

#include <functional>

// One benchmark receiver process: takes reports from the benchmark provider
// through one of the receivers below, round by round, and sums up what
// arrived, how late, and what each process spent on it.
class BenchReceiver : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString mode;
        quint32 count = 0;      // reports per round, or cycles
        quint32 rate = 0;       // reports per second; 0 as fast as the emitter can
        quint32 rounds = 1;
        quint32 warmUp = 0;     // first reports of a round kept out of the latencies
        quint32 idleMs = 0;     // how long a round of no reports lasts
        QString latencyFile;    // where the latencies go, as native 64-bit ns
        int timeoutS = 900;
        bool listenOnly = false;  // another receiver starts the rounds
        bool countWakeUps = false;  // how often the main thread's event loop blocked
        quint32 window = 0;         // flat out, at most this many reports ahead of the receiver
        quint32 inView = 64;        // satellites a report has in view
        quint32 inUse = 32;         // and in use
        bool sampleMemory = false;  // resident set before and after each round
        bool markSyscalls = false;  // system calls that mark a round's start and end for strace
        int graceMs = 1000;         // how long a report may come after the emitter's Done
        QString lastFix;            // first fixes: "remove" the last-known-position file before each
        int busyUs = 0;             // positions: the client's slot busy this long after each report
    };

    static QStringList modes();

    explicit BenchReceiver(const Options &options, QObject *parent = nullptr);

    bool run(QJsonObject *result, QString *error);

private:
    bool prepare(QString *error);
    bool waitForProviderReferences(int count, QString *error);
    bool round(EmitterControl::Kind kind, QJsonObject *result, QString *error);
    bool cycles(QJsonObject *result, QString *error);
    bool firstFixes(QJsonObject *result, QString *error);
    bool firstFix(QJsonObject *result, QString *error);
    bool idle(QJsonObject *result, QString *error);
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs);
    void clearStandInCalls();
    EmitterControl::Kind kind() const;

    Options m_options;
    QDBusConnection m_bus;
    EmitterControl *m_emitter;
    ReportLog m_log;
    qint64 m_daemonPid = 0;
    qint64 m_emitterPid = 0;
    std::function<int()> m_emptyReports;
};

#endif // BENCHRECEIVER_H
