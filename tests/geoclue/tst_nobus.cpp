#include "messagelog.h"
#include "qgeocluemaster.h"

#include <QtDBus/QDBusConnection>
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
    QVERIFY(!session.openClient(0, 1023));
    QVERIFY(!session.hasClient());
    QCOMPARE(log.texts(QtCriticalMsg), QStringList {
        QStringLiteral("Failed to create Geoclue client interface. Geoclue error: org.freedesktop.DBus.Error.Disconnected")});

    // Nothing half open: a second attempt fails the same way.
    QVERIFY(!session.openClient(6, 4));
    QVERIFY(!session.hasClient());
}

QTEST_GUILESS_MAIN(tst_NoBus)
#include "tst_nobus.moc"
