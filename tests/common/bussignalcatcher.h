// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef BUSSIGNALCATCHER_H
#define BUSSIGNALCATCHER_H

#include "testwaits.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtDBus/QDBusMessage>

// The barrier of a test: sees a signal on this process's bus connection,
// independently of the object under test. Qt D-Bus hands one incoming
// message to all its receivers before it reads the next, so once this one
// has seen it and a later reply has come back, the other receivers' share
// is posted too and only needs to be processed.
class BusSignalCatcher : public QObject
{
    Q_OBJECT
public:
    // Any sender, any path.
    BusSignalCatcher(const QString &interface, const QString &member);

    // Waits for the n-th message and lets the other receivers run.
    bool waitFor(int n, int timeoutMs = EventWithin);
    // A round trip to the bus, then what it let in is delivered: after it,
    // nothing this process was sent before is still on its way.
    static void roundTrip();

    bool connected = false;
    QList<QDBusMessage> messages;

private Q_SLOTS:
    void caught(const QDBusMessage &message);
};

#endif // BUSSIGNALCATCHER_H
