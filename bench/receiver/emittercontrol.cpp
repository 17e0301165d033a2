// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "emittercontrol.h"

#include <QtDBus/QDBusMessage>

namespace {
// Sends the emitter its orders over D-Bus and brings back what it says of its runs. run() and
// ack() do not wait for an answer, while references() and lastRun() block for one. The end of a
// run comes as the remote Done signal, which the constructor subscribes to and onDone() passes on
// as done(); lastRun() asks for the same figures directly.
const char ControlPath[] = "/local/Bench";
const char ControlInterface[] = "local.Bench";
}

const QString EmitterControl::service = QStringLiteral("org.freedesktop.Geoclue.Providers.Bench");

EmitterControl::EmitterControl(const QDBusConnection &connection, QObject *parent)
    : QObject(parent), m_connection(connection)
{
    // QtDBus matches the signal's arguments to the slot's types, so these must stay one uint and
    // three qulonglong, in step with onDone(). The result is kept for listening().
    m_listening = m_connection.connect(service, QLatin1String(ControlPath), QLatin1String(ControlInterface),
                                       QStringLiteral("Done"), this,
                                       SLOT(onDone(uint,qulonglong,qulonglong,qulonglong)));
}

void EmitterControl::run(Kind kind, quint32 count, quint32 ratePerSecond, quint32 idleMs, quint32 window)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, QLatin1String(ControlPath),
                                                       QLatin1String(ControlInterface), QStringLiteral("Run"));
    // The cast puts the kind on the bus as a plain uint32, like the four values after it; the
    // emitter tells the five apart by order alone.
    call << quint32(kind) << count << ratePerSecond << idleMs << window;
    m_connection.send(call);
}

void EmitterControl::ack(quint32 upTo)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, QLatin1String(ControlPath),
                                                       QLatin1String(ControlInterface), QStringLiteral("Ack"));
    call << upTo;
    m_connection.send(call);
}

int EmitterControl::references(const QString &sender)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, QLatin1String(ControlPath),
                                                       QLatin1String(ControlInterface),
                                                       QStringLiteral("References"));
    call << sender;
    // QDBus::Block runs no event loop, so a Done that arrives during the wait is delivered only
    // afterwards.
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, 60000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return -1;
    return reply.arguments().first().toInt();
}

bool EmitterControl::lastRun(LastRun *run)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(service, QLatin1String(ControlPath),
                                                             QLatin1String(ControlInterface), QStringLiteral("LastRun"));
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, 20000);
    const QList<QVariant> values = reply.arguments();
    // On failure *run is left as the caller passed it; a fresh LastRun still says running.
    if (reply.type() != QDBusMessage::ReplyMessage || values.size() != 5)
        return false;
    run->running = values.at(0).toBool();
    run->sent = values.at(1).toUInt();
    run->startNs = values.at(2).toULongLong();
    run->endNs = values.at(3).toULongLong();
    run->cpuNs = values.at(4).toULongLong();
    return true;
}

void EmitterControl::onDone(uint sent, qulonglong startNs, qulonglong endNs, qulonglong cpuNs)
{
    emit done(sent, startNs, endNs, cpuNs);
}
