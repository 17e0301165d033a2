// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geocluenames.h"
#include "messagelog.h"
#include "qgeocluemaster.h"
#include "testwaits.h"

#include <QtDBus/QDBusConnection>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

// Runs without any session bus: the address points nowhere.
class tst_NoBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openClientFailsAtCreate();
};

void tst_NoBus::openClientFailsAtCreate()
{
    QVERIFY(!QDBusConnection::sessionBus().isConnected());

    MessageLog log;
    QGeoclueMaster session;
    QSignalSpy failed(&session, &QGeoclueMaster::clientFailed);
    session.openClient(GeoclueNames::NoAccuracy, GeoclueNames::AllResources);
    // Told from the event loop, like every other answer.
    QCOMPARE(failed.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, EventWithin);
    QVERIFY(!session.hasClient());
    QCOMPARE(log.texts(QtCriticalMsg), QStringList {
        QStringLiteral("Failed to create Geoclue client interface. Geoclue error: org.freedesktop.DBus.Error.Disconnected")});

    // Nothing half open: a second attempt fails the same way.
    session.openClient(6, 4);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, EventWithin);
    QVERIFY(!session.hasClient());
}

QTEST_GUILESS_MAIN(tst_NoBus)
#include "tst_nobus.moc"
