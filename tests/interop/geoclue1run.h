// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUE1RUN_H
#define GEOCLUE1RUN_H

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QVector>

QT_BEGIN_NAMESPACE
class QDBusConnection;
QT_END_NAMESPACE

// The real Geoclue 1 that the kit's up.sh started for this test, found
// through its state file ($GC1_STATE), and what its bus recorded: each
// activation with the connection that asked for it (dbus-daemon.log) and
// every message (monitor.log, written by dbus-monitor).
class Geoclue1Run
{
public:
    struct Activation {
        QString service;
        QString requester; // unique name of the connection whose message started it
        qint64 requesterPid;
    };
    struct Message {
        QString type; // "method call", "signal", "method return", "error"
        QString sender;
        QString destination;
        QString path;
        QString member;
    };

    bool load();
    QString errorString() const;
    QString nmeaFile() const;
    // The gpsd that gpsfake runs for the GPS provider, or 0.
    qint64 gpsdPid() const;

    QVector<Activation> activations() const;

    // A signal sent on `connection` that the monitor logs: once the log
    // holds it, the log holds every message that connection sent before.
    QString sendBarrier(const QDBusConnection &connection);
    bool monitorHas(const QString &barrier) const;
    QVector<Message> messagesBefore(const QString &barrier) const;

    // Gone or a zombie: a process that its parent has not reaped yet is
    // dead all the same.
    static bool isRunning(qint64 pid);

private:
    QString readLog(const QString &name) const;

    QHash<QString, QString> m_state;
    QString m_error;
    int m_barriers = 0;
};

#endif // GEOCLUE1RUN_H
