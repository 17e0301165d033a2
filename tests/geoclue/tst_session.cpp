#include "messagelog.h"
#include "qgeocluemaster.h"
#include "standin.h"

#include <QtCore/QLoggingCategory>
#include <QtDBus/QDBusConnection>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

namespace {
const QString Category = QStringLiteral("qt.positioning.geoclue");
}

class tst_Session : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void openClientSendsCallsInOrder_data();
    void openClientSendsCallsInOrder();
    void secondClientReusesMaster();
    void announcementsRelayedOnce();
    void closedClientRelaysNothing();
    void noMasterOnTheBus();
    void lateCreateErrorEndsAtRequirements();
    void closeWithoutClientSendsNothing();
    void debugOutputOff();

private:
    StandIn standIn;
};

void tst_Session::initTestCase()
{
    QVERIFY(standIn.start());
}

void tst_Session::init()
{
    // noMasterOnTheBus leaves the master's service removed and closedClientRelaysNothing leaves
    // the announcements changed, without undoing either; the tests after them rely on this reset,
    // which also runs before each data row.
    QVERIFY(standIn.reset());
    QLoggingCategory::setFilterRules(QStringLiteral("qt.positioning.geoclue.debug=true"));
}

void tst_Session::cleanup()
{
    // Runs after a failed test too, so a rule set by init or debugOutputOff does not outlast its
    // test.
    QLoggingCategory::setFilterRules(QString());
}

void tst_Session::openClientSendsCallsInOrder_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("resources");

    QTest::newRow("satellite") << 6 << 4;
    QTest::newRow("non-satellite") << 0 << 3;
    QTest::newRow("all") << 0 << 1023;
}

void tst_Session::openClientSendsCallsInOrder()
{
    QFETCH(int, level);
    QFETCH(int, resources);

    QGeoclueMaster session;
    QVERIFY(session.openClient(level, resources));
    QVERIFY(session.hasClient());
    QVERIFY(standIn.waitForCall(QStringLiteral("PositionStart")));

    const QVector<StandInCall> calls = standIn.calls();
    QCOMPARE(StandIn::members(calls), (QStringList {QStringLiteral("Create"), QStringLiteral("AddReference"),
                                           QStringLiteral("SetRequirements"), QStringLiteral("PositionStart")}));
    const QString client = StandIn::clientPath(0);
    const QStringList paths {QString(StandIn::masterPath), client, client, client};
    const QStringList interfaces {QStringLiteral("org.freedesktop.Geoclue.Master"),
                                  QStringLiteral("org.freedesktop.Geoclue"),
                                  QStringLiteral("org.freedesktop.Geoclue.MasterClient"),
                                  QStringLiteral("org.freedesktop.Geoclue.MasterClient")};
    // The comparison of members above has fixed the size at four, so paths and interfaces have an
    // entry for every index.
    for (int i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls.at(i).service, QString(StandIn::masterService));
        QCOMPARE(calls.at(i).path, paths.at(i));
        QCOMPARE(calls.at(i).interface, interfaces.at(i));
        QCOMPARE(calls.at(i).sender, QDBusConnection::sessionBus().baseService());
    }
    QCOMPARE(calls.at(2).signature, QStringLiteral("iibi"));
    QCOMPARE(calls.at(2).args, (QJsonArray {level, 0, true, resources}));
    QCOMPARE(calls.at(3).signature, QString());
}

void tst_Session::secondClientReusesMaster()
{
    MessageLog log;
    QGeoclueMaster session;
    QVERIFY(session.openClient(0, 1023));
    session.closeClient();
    QVERIFY(!session.hasClient());
    QVERIFY(session.openClient(0, 1023));
    // A count of 2 is needed, as the first client's PositionStart already satisfies a wait for
    // one.
    QVERIFY(standIn.waitForCall(QStringLiteral("PositionStart"), 2));

    const QVector<StandInCall> calls = standIn.calls();
    QCOMPARE(StandIn::members(calls), (QStringList {
        QStringLiteral("Create"), QStringLiteral("AddReference"), QStringLiteral("SetRequirements"),
        QStringLiteral("PositionStart"), QStringLiteral("RemoveReference"), QStringLiteral("Create"),
        QStringLiteral("AddReference"), QStringLiteral("SetRequirements"), QStringLiteral("PositionStart")}));
    // Index 4 is the RemoveReference between the two rounds and goes to the first client; index 6
    // is the second AddReference and must go to the new client's path, not the old one.
    QCOMPARE(calls.at(4).path, StandIn::clientPath(0));
    QCOMPARE(calls.at(4).interface, QStringLiteral("org.freedesktop.Geoclue"));
    QCOMPARE(calls.at(6).path, StandIn::clientPath(1));

    // The reuse shows here: "creating master interface" is logged once but "creating client"
    // twice, while both rounds send the same four calls.
    const QStringList debug = log.texts(QtDebugMsg, Category);
    QCOMPARE(debug, (QStringList {
        QStringLiteral("creating master interface"), QStringLiteral("creating client"),
        QStringLiteral("Geoclue client path: \"%1\"").arg(StandIn::clientPath(0)),
        QStringLiteral("creating client"),
        QStringLiteral("Geoclue client path: \"%1\"").arg(StandIn::clientPath(1))}));
}

void tst_Session::announcementsRelayedOnce()
{
    QGeoclueMaster session;
    QSignalSpy spy(&session, &QGeoclueMaster::positionProviderChanged);
    QVERIFY(session.openClient(6, 4));

    // As a real master does: nothing yet while "PositionStart" runs, then the provider.
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0), (QVariantList {QString(), QString(), QString(), QString()}));
    const QVariantList provider {QStringLiteral("StandIn"), QStringLiteral("Stand-in provider"),
                                 QString(StandIn::providerService), QString(StandIn::providerPath)};
    QCOMPARE(spy.at(1), provider);

    const QVariantList other {QStringLiteral("Other"), QStringLiteral("d"),
                              QStringLiteral("org.example.Other"), QStringLiteral("/other")};
    QVERIFY(standIn.announce(StandIn::clientPath(0), other.at(0).toString(), other.at(1).toString(),
                             other.at(2).toString(), other.at(3).toString()));
    QTRY_COMPARE(spy.count(), 3);
    QCOMPARE(spy.at(2), other);
    // QTRY_COMPARE returns as soon as the count is 3. The extra wait gives a second relay of the
    // same announcement time to arrive and raise it to 4.
    QTest::qWait(100);
    QCOMPARE(spy.count(), 3);
}

void tst_Session::closedClientRelaysNothing()
{
    QGeoclueMaster session;
    QVERIFY(standIn.setStartAnnouncements(false, -1));
    QSignalSpy spy(&session, &QGeoclueMaster::positionProviderChanged);
    QVERIFY(session.openClient(0, 1023));
    session.closeClient();

    // The session still exists, so a signal connection left over from the closed client would
    // relay this.
    QVERIFY(standIn.announce(StandIn::clientPath(0), QStringLiteral("n"), QStringLiteral("d"),
                             QString(StandIn::providerService), QString(StandIn::providerPath)));
    // The absence of a signal cannot be waited for, so the announcement gets a fixed time to
    // arrive.
    QTest::qWait(200);
    QCOMPARE(spy.count(), 0);
}

void tst_Session::noMasterOnTheBus()
{
    QVERIFY(standIn.removeService(QString(StandIn::masterService)));

    MessageLog log;
    QGeoclueMaster session;
    QVERIFY(!session.openClient(0, 1023));
    QVERIFY(!session.hasClient());

    // openClient does not stop at the missing master: it logs an empty client path and goes on
    // until setting the requirements fails.
    QCOMPARE(log.texts(QtDebugMsg, Category), (QStringList {
        QStringLiteral("creating master interface"), QStringLiteral("creating client"),
        QStringLiteral("Geoclue client path: \"\"")}));
    // The client proxies made with the empty path cannot send.
    QCOMPARE(log.texts(QtCriticalMsg), QStringList {QStringLiteral(
        "Failed to set Geoclue positioning requirements. Geoclue error: org.qtproject.QtDBus.Error.InvalidObjectPath")});
    QCOMPARE(standIn.calls().size(), 0);
}

void tst_Session::lateCreateErrorEndsAtRequirements()
{
    // An error answer to "Create" arrives after the immediate test; its empty
    // path leaves proxies that cannot send, so "SetRequirements" fails.
    QVERIFY(standIn.setReplyError(QStringLiteral("Create"), QStringLiteral("org.freedesktop.Geoclue.Error.Failed"),
                                  QStringLiteral("no client for you")));
    MessageLog log;
    QGeoclueMaster session;
    QVERIFY(!session.openClient(0, 1023));
    QVERIFY(!session.hasClient());
    QCOMPARE(log.texts(QtCriticalMsg).size(), 1);
    QVERIFY(log.texts(QtCriticalMsg).first().startsWith(QLatin1String("Failed to set Geoclue positioning requirements.")));
    QCOMPARE(StandIn::members(standIn.calls()), QStringList {QStringLiteral("Create")});

    // The master is only asked again when the owner opens again.
    QVERIFY(standIn.setReplyDefault(QStringLiteral("Create")));
    // The same session object opens again, so the failed attempt must leave nothing behind that
    // blocks a new one.
    QVERIFY(session.openClient(0, 1023));
    QVERIFY(session.hasClient());
}

void tst_Session::closeWithoutClientSendsNothing()
{
    {
        QGeoclueMaster session;
        session.closeClient();
        QVERIFY(!session.hasClient());
    }
    {
        QGeoclueMaster session;
        QVERIFY(session.openClient(0, 1023));
        session.closeClient();
        // The second close finds no client and must not send another RemoveReference, nor must the
        // destructor after it.
        session.closeClient();
    }
    QVERIFY(standIn.waitForCall(QStringLiteral("RemoveReference")));
    QTest::qWait(100);
    QCOMPARE(standIn.callsTo(QStringLiteral("RemoveReference")).size(), 1);
    // Four calls from the one openClient and one RemoveReference; the session that never opened
    // adds none.
    QCOMPARE(standIn.calls().size(), 5);
}

void tst_Session::debugOutputOff()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qt.positioning.geoclue.debug=false"));
    MessageLog log;
    {
        // closeClient is not called here: the RemoveReference awaited below comes from the
        // session's destruction.
        QGeoclueMaster session;
        QVERIFY(session.openClient(6, 4));
    }
    QVERIFY(standIn.waitForCall(QStringLiteral("RemoveReference")));
    QCOMPARE(StandIn::members(standIn.calls()), (QStringList {
        QStringLiteral("Create"), QStringLiteral("AddReference"), QStringLiteral("SetRequirements"),
        QStringLiteral("PositionStart"), QStringLiteral("RemoveReference")}));
    // With debug output off, the client path must still be taken from the answer to Create, though
    // the line that logs it prints nothing.
    QCOMPARE(standIn.calls().at(1).path, StandIn::clientPath(0));
    QVERIFY(log.texts(QtDebugMsg, Category).isEmpty());
}

QTEST_GUILESS_MAIN(tst_Session)
#include "tst_session.moc"
