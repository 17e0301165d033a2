// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef EMITTERCONTROL_H
#define EMITTERCONTROL_H

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>

// The benchmark provider's control interface, local.Bench at /local/Bench.
class EmitterControl : public QObject
{
    Q_OBJECT

public:
    enum Kind : quint32 { Position = 0, Satellite = 1 };

    static const QString service;

    explicit EmitterControl(const QDBusConnection &connection, QObject *parent = nullptr);

    bool listening() const { return m_listening; }
    // Starts a run and returns at once; done() follows its last report.
    // A rate of 0 is as fast as the emitter can, then at most `window`
    // reports ahead of ack() when a window is given; a run of no reports
    // lasts idleMs.
    void run(Kind kind, quint32 count, quint32 ratePerSecond, quint32 idleMs, quint32 window = 0);
    // Tells the emitter of a windowed run that the reports before upTo are in.
    void ack(quint32 upTo);
    // AddReference less RemoveReference calls from that connection; -1 on failure.
    int references(const QString &sender);

    struct LastRun
    {
        bool running = true;
        quint32 sent = 0;
        quint64 startNs = 0, endNs = 0, cpuNs = 0;
    };
    // What the last run's Done said, or that a run goes on; false without
    // an answer within 20 s.
    bool lastRun(LastRun *run);

Q_SIGNALS:
    void done(quint32 sent, quint64 startNs, quint64 endNs, quint64 cpuNs);

private Q_SLOTS:
    void onDone(uint sent, qulonglong startNs, qulonglong endNs, qulonglong cpuNs);

private:
    QDBusConnection m_connection;
    bool m_listening = false;
};

#endif // EMITTERCONTROL_H
