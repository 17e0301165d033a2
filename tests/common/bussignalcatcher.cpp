// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "bussignalcatcher.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtTest/QTest>

// Collects the messages of one session bus signal, from any sender and path, and lets a test wait
// until enough of them have come in.
BusSignalCatcher::BusSignalCatcher(const QString &interface, const QString &member)
{
    connected = QDBusConnection::sessionBus().connect(QString(), QString(), interface, member, this,
                                                      SLOT(caught(QDBusMessage)));
}

bool BusSignalCatcher::waitFor(int n, int timeoutMs)
{
    const bool seen = QTest::qWaitFor([&] { return messages.size() >= n; }, timeoutMs);
    // Done after a time-out too, so messages already on their way are still delivered before the
    // caller looks.
    roundTrip();
    return seen;
}

void BusSignalCatcher::roundTrip()
{
    // The answer is not used; only its arrival after all earlier messages counts.
    QDBusConnection::sessionBus().interface()->serviceOwner(QStringLiteral("org.freedesktop.DBus"));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void BusSignalCatcher::caught(const QDBusMessage &message)
{
    messages.append(message);
}
