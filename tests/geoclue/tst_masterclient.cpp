// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "bussignalcatcher.h"
#include "messagelog.h"
#include "qgeocluemaster.h"
#include "standin.h"
#include "testwaits.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtDBus/QDBusConnection>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

namespace {
// Passed to MessageLog::texts() to pick out the plugin's own lines. The filter rules below spell
// the same name out, so a change here has to be made there too.
const QString Category = QStringLiteral("qt.positioning.geoclue");
const QString Create = QStringLiteral("Create");
const QString PositionStart = QStringLiteral("PositionStart");
const QString RemoveReference = QStringLiteral("RemoveReference");
const QString AddReference = QStringLiteral("AddReference");
const QString SetRequirements = QStringLiteral("SetRequirements");
const QString GetStatus = QStringLiteral("GetStatus");

// Once this returns, everything the master sent before has reached this
// process, and waits to be handled.
void masterRoundTrip()
{
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        StandIn::masterService, QStringLiteral("/"), StandIn::geoclueInterface, GetStatus));
}
}

class tst_MasterClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void openClientSendsCallsInOrder_data();
    void openClientSendsCallsInOrder();
    void openClientReturnsAtOnce();
    void secondClientAsksTheMasterAgain();
    void announcementsRelayedOnce();
    void announcementsOnlyFromTheMaster();
    void closedClientRelaysNothing();
    void createFailureNamesTheCause_data();
    void createFailureNamesTheCause();
    void startFailureReleasesTheClient_data();
    void startFailureReleasesTheClient();
    void retryOutlivesTheFailure_data();
    void retryOutlivesTheFailure();
    void lateClientGivenBack_data();
    void lateClientGivenBack();
    void masterExitEndsTheClient();
    void closeWithoutClientSendsNothing();
    void debugOutputOff();

private:
    // Shared by the tests and reset before each one, so that a test can compare the whole record
    // of calls and expect its first client at clientPath(0).
    StandIn standIn;
};

void tst_MasterClient::initTestCase()
{
    QVERIFY(standIn.start());
}

void tst_MasterClient::init()
{
    QVERIFY(standIn.reset());
    // secondClientAsksTheMasterAgain() reads debug lines, so they are switched on here.
    // debugOutputOff() overrides this for itself.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.positioning.geoclue.debug=true"));
}

void tst_MasterClient::cleanup()
{
    // Filter rules hold for the whole process. Qt Test calls cleanup() after a failed test as
    // well, so they do not leak into what follows.
    QLoggingCategory::setFilterRules(QString());
}

void tst_MasterClient::openClientSendsCallsInOrder_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("resources");

    using namespace GeoclueNames;
    // A value must have exactly its column's type, int here, hence the casts.
    QTest::newRow("satellite") << int(DetailedAccuracy) << int(GpsResource);
    QTest::newRow("non-satellite") << int(NoAccuracy) << (NetworkResource | CellResource);
    QTest::newRow("all") << int(NoAccuracy) << int(AllResources);
}

// One openClient() leads to four calls. "Create" goes to the master's own object, and the other
// three to the path it answered with. "PositionStart" is the last of them, so once it is in, the
// record is complete.
void tst_MasterClient::openClientSendsCallsInOrder()
{
    QFETCH(int, level);
    QFETCH(int, resources);

    QGeoclueMaster session;
    session.openClient(level, resources);
    // No answer can have been handled yet: a session counts as having a client from the moment it
    // asks for one.
    QVERIFY(session.hasClient());
    QVERIFY(standIn.waitForCall(PositionStart));

    const QVector<StandInCall> calls = standIn.calls();
    QCOMPARE(StandIn::members(calls), (QStringList {Create, QStringLiteral("AddReference"),
                                           QStringLiteral("SetRequirements"), PositionStart}));
    const QString client = StandIn::clientPath(0);
    const QStringList paths {QString(StandIn::masterPath), client, client, client};
    const QStringList interfaces {StandIn::masterInterface,
                                  StandIn::geoclueInterface,
                                  StandIn::masterClientInterface,
                                  StandIn::masterClientInterface};
    // The comparison of members above has returned already unless there are exactly four calls, so
    // the index stays within both lists.
    for (int i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls.at(i).service, QString(StandIn::masterService));
        QCOMPARE(calls.at(i).path, paths.at(i));
        QCOMPARE(calls.at(i).interface, interfaces.at(i));
        QCOMPARE(calls.at(i).sender, QDBusConnection::sessionBus().baseService());
    }
    // Two integers, a boolean and an integer. The level and the resources are passed through as
    // given, the 0 and the true are fixed.
    QCOMPARE(calls.at(2).signature, QStringLiteral("iibi"));
    QCOMPARE(calls.at(2).args, (QJsonArray {level, 0, true, resources}));
    QCOMPARE(calls.at(3).signature, QString());
}

void tst_MasterClient::openClientReturnsAtOnce()
{
    // A master that takes its time to answer does not hold up the caller.
    QVERIFY(standIn.setReplyDelay(Create, 2000));
    QGeoclueMaster session;
    QElapsedTimer clock;
    clock.start();
    session.openClient(GeoclueNames::NoAccuracy, GeoclueNames::AllResources);
    // An openClient() that waited for "Create" would take at least the 2000 ms set above, so 500
    // ms tells the two apart and leaves room for a slow machine.
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(session.hasClient());
    // The longer limit allows for the delayed answer, as "PositionStart" can go out only when the
    // client's path is known.
    QVERIFY(standIn.waitForCall(PositionStart, 1, 10000));
}

// A closed client is not kept for later use: opening again asks for a new one, which gets the next
// path.
void tst_MasterClient::secondClientAsksTheMasterAgain()
{
    MessageLog log;
    QGeoclueMaster session;
    session.openClient(GeoclueNames::NoAccuracy, GeoclueNames::AllResources);
    QVERIFY(standIn.waitForCall(PositionStart));
    session.closeClient();
    QVERIFY(!session.hasClient());
    session.openClient(GeoclueNames::NoAccuracy, GeoclueNames::AllResources);
    QVERIFY(standIn.waitForCall(PositionStart, 2));

    const QVector<StandInCall> calls = standIn.calls();
    QCOMPARE(StandIn::members(calls), (QStringList {
        Create, QStringLiteral("AddReference"), QStringLiteral("SetRequirements"), PositionStart,
        RemoveReference, Create, QStringLiteral("AddReference"), QStringLiteral("SetRequirements"),
        PositionStart}));
    // Index 4 is the release of the first client, index 6 the reference taken on the second. The
    // paths show that the two are not mixed up.
    QCOMPARE(calls.at(4).path, StandIn::clientPath(0));
    QCOMPARE(calls.at(4).interface, StandIn::geoclueInterface);
    QCOMPARE(calls.at(6).path, StandIn::clientPath(1));

    // The client's own lines; the master client's states are logged between them.
    QStringList debug = log.texts(QtDebugMsg, Category);
    // std::remove_if only moves the kept lines to the front and returns their end; erase() then
    // cuts off the rest.
    debug.erase(std::remove_if(debug.begin(), debug.end(),
                               [](const QString &line) {
                                   return !line.startsWith(QLatin1String("creating client"))
                                       && !line.startsWith(QLatin1String("Geoclue client path"));
                               }),
                debug.end());
    // The quotation marks are part of the line, because QDebug prints a QString in quotes.
    QCOMPARE(debug, (QStringList {
        QStringLiteral("creating client"),
        QStringLiteral("Geoclue client path: \"%1\"").arg(StandIn::clientPath(0)),
        QStringLiteral("creating client"),
        QStringLiteral("Geoclue client path: \"%1\"").arg(StandIn::clientPath(1))}));
}

// Each announcement of the master has to come out as one signal with its four strings unchanged,
// both those that follow the start and one sent later on.
void tst_MasterClient::announcementsRelayedOnce()
{
    QGeoclueMaster session;
    QSignalSpy spy(&session, &QGeoclueMaster::positionProviderChanged);
    session.openClient(6, 4);

    // As a real master does: nothing yet while "PositionStart" runs, then the provider.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, EventWithin);
    QCOMPARE(spy.at(0), (QVariantList {QString(), QString(), QString(), QString()}));
    const QVariantList provider {QStringLiteral("StandIn"), QStringLiteral("Stand-in provider"),
                                 QString(StandIn::providerService), QString(StandIn::providerPath)};
    QCOMPARE(spy.at(1), provider);

    const QVariantList other {QStringLiteral("Other"), QStringLiteral("d"),
                              QStringLiteral("org.example.Other"), QStringLiteral("/other")};
    QVERIFY(standIn.announce(StandIn::clientPath(0), other.at(0).toString(), other.at(1).toString(),
                             other.at(2).toString(), other.at(3).toString()));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, EventWithin);
    QCOMPARE(spy.at(2), other);
    // The wait above ends as soon as the count is 3. A second copy of the same announcement would
    // come a little later, and this pause lets it show.
    QTest::qWait(100);
    QCOMPARE(spy.count(), 3);
}

// The client's signal is subscribed to from any sender: only the master that
// made the client names its provider.
void tst_MasterClient::announcementsOnlyFromTheMaster()
{
    QGeoclueMaster session;
    QVERIFY(standIn.setStartAnnouncements(false, -1));
    QSignalSpy spy(&session, &QGeoclueMaster::positionProviderChanged);
    session.openClient(GeoclueNames::NoAccuracy, GeoclueNames::AllResources);
    QVERIFY(standIn.waitForCall(PositionStart));

    // A second listener for the same signal. Without it, a count of 0 could also mean that the
    // foreign signal had not arrived yet.
    BusSignalCatcher announcements(StandIn::masterClientInterface, QStringLiteral("PositionProviderChanged"));
    QVERIFY(announcements.connected);
    const QVariantList foreign {QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("org.example.Other"),
                                QStringLiteral("/other")};
    // Path, interface and member are those of the real announcement, so the sender is all the
    // session can tell it by.
    QVERIFY(standIn.emitSignal(QString(), StandIn::clientPath(0), StandIn::masterClientInterface,
                               QStringLiteral("PositionProviderChanged"), foreign));
    QVERIFY(announcements.waitFor(1));
    BusSignalCatcher::roundTrip();
    QCOMPARE(spy.count(), 0);

    // The counterpart from the master itself shows that the session was listening all along, and
    // that the 0 above was due to the sender.
    QVERIFY(standIn.announce(StandIn::clientPath(0), QStringLiteral("n"), QStringLiteral("d"),
                             QString(StandIn::providerService), QString(StandIn::providerPath)));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, EventWithin);
    QCOMPARE(spy.at(0).at(2).toString(), QString(StandIn::providerService));
}

void tst_MasterClient::closedClientRelaysNothing()
{
    QGeoclueMaster session;
    QVERIFY(standIn.setStartAnnouncements(false, -1));
    QSignalSpy spy(&session, &QGeoclueMaster::positionProviderChanged);
    session.openClient(GeoclueNames::NoAccuracy, GeoclueNames::AllResources);
    QVERIFY(standIn.waitForCall(PositionStart));
    session.closeClient();

    QVERIFY(standIn.announce(StandIn::clientPath(0), QStringLiteral("n"), QStringLiteral("d"),
                             QString(StandIn::providerService), QString(StandIn::providerPath)));
    // There is no event to wait for when nothing should happen, so the test allows a fixed time
    // for a wrong signal to arrive.
    QTest::qWait(200);
    QCOMPARE(spy.count(), 0);
}

void tst_MasterClient::createFailureNamesTheCause_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("errorName");

    QTest::newRow("no master") << "absent" << "org.freedesktop.DBus.Error.ServiceUnknown";
    QTest::newRow("hung master") << "hung" << "org.freedesktop.DBus.Error.NoReply";
    QTest::newRow("master's own error") << "error" << "org.freedesktop.Geoclue.Error.Failed";
}

// The critical message names the error of "Create" itself, however it comes.
void tst_MasterClient::createFailureNamesTheCause()
{
    QFETCH(QString, cause);
    QFETCH(QString, errorName);

    if (cause == QLatin1String("absent"))
        QVERIFY(standIn.removeService(StandIn::masterService));
    else if (cause == QLatin1String("hung"))
        QVERIFY(standIn.setReplyNone(Create));
    else
        QVERIFY(standIn.setReplyError(Create, errorName, QStringLiteral("no client for you")));

    MessageLog log;
    QGeoclueMaster session;
    QSignalSpy failed(&session, &QGeoclueMaster::clientFailed);
    session.openClient(GeoclueNames::NoAccuracy, GeoclueNames::AllResources);
    // Even without a master on the bus the opening does not fail on the spot. The failure comes
    // through the event loop, so clientFailed is not emitted from inside openClient().
    QVERIFY(session.hasClient());
    // A master that hangs and then goes leaves the call without an answer,
    // as the bus's time-out would, only sooner.
    if (cause == QLatin1String("hung")) {
        // The call has to be with the master before its name goes. Otherwise it would find no
        // owner, and the error would be that of the first row.
        QVERIFY(standIn.waitForCall(Create));
        QVERIFY(standIn.removeService(StandIn::masterService));
    }

    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, EventWithin);
    QVERIFY(!session.hasClient());
    QCOMPARE(log.texts(QtCriticalMsg), QStringList {
        QStringLiteral("Failed to create Geoclue client interface. Geoclue error: ") + errorName});
    // Without a client path there is nothing to reference, so none of the calls that follow
    // "Create" may go out.
    QVERIFY(!StandIn::members(standIn.calls()).contains(QStringLiteral("AddReference")));

    // The master is asked again only when the owner opens again.
    QVERIFY(standIn.reset());
    session.openClient(GeoclueNames::NoAccuracy, GeoclueNames::AllResources);
    QVERIFY(standIn.waitForCall(PositionStart));
    QCOMPARE(failed.count(), 1);
}

void tst_MasterClient::startFailureReleasesTheClient_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("message");

    QTest::newRow("SetRequirements") << "SetRequirements" << "Failed to set Geoclue positioning requirements.";
    QTest::newRow("PositionStart") << "PositionStart" << "Failed to start positioning.";
}

// By the time either call fails, the client exists and is referenced. The session has to give it
// back by itself, report once and log one critical message, which starts with the text for the
// call that failed.
void tst_MasterClient::startFailureReleasesTheClient()
{
    QFETCH(QString, member);
    QFETCH(QString, message);

    const QString errorName = QLatin1String(GeoclueNames::ErrorNotAvailable);
    QVERIFY(standIn.setReplyError(member, errorName, QStringLiteral("not now")));
    MessageLog log;
    QGeoclueMaster session;
    QSignalSpy failed(&session, &QGeoclueMaster::clientFailed);
    session.openClient(6, 4);

    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, EventWithin);
    QVERIFY(!session.hasClient());
    QCOMPARE(log.texts(QtCriticalMsg), QStringList {message + QStringLiteral(" Geoclue error: ") + errorName});
    QVERIFY(standIn.waitForCall(RemoveReference));
    const QVector<StandInCall> released = standIn.callsTo(RemoveReference);
    QCOMPARE(released.size(), 1);
    QCOMPARE(released.first().path, StandIn::clientPath(0));
    // Taken before, so the master frees the client.
    QCOMPARE(standIn.heldReferences(StandIn::masterService), 0);
}

void tst_MasterClient::retryOutlivesTheFailure_data()
{
    QTest::addColumn<bool>("masterDies");
    // Whether the owner calls closeClient() before it opens again. Both have to end the same way,
    // so closing inside the failure signal must neither release the client twice nor disturb the
    // new one.
    QTest::addColumn<bool>("closeFirst");

    for (bool masterDies : {false, true}) {
        const char *cause = masterDies ? "master dies" : "both calls fail";
        QTest::addRow("%s, closed and opened again", cause) << masterDies << true;
        QTest::addRow("%s, opened again", cause) << masterDies << false;
    }
}

// A master that dies just after "Create" fails both calls behind it, as
// the bus answers them, or as a master may itself. The opening fails once,
// and the owner that opens again at the failure keeps its new client.
void tst_MasterClient::retryOutlivesTheFailure()
{
    QFETCH(bool, masterDies);
    QFETCH(bool, closeFirst);

    const QString errorName = QStringLiteral("org.freedesktop.DBus.Error.NoReply");
    for (const QString &member : {SetRequirements, PositionStart}) {
        // Both cases end in the same error name. A master that will die has to leave the calls
        // open until it is killed, and the bus then fails them; a living one sends the error
        // itself.
        if (masterDies)
            QVERIFY(standIn.setReplyNone(member));
        else
            QVERIFY(standIn.setReplyError(member, errorName, QStringLiteral("gone")));
    }
    MessageLog log;
    QGeoclueMaster session;
    QSignalSpy failed(&session, &QGeoclueMaster::clientFailed);
    // Runs inside the emission of clientFailed, while the session is still dealing with the first
    // failure. A second emission would run it again and open a third client, which the count of
    // failures below would show. A QVERIFY that fails here leaves just the lambda, not the test.
    connect(&session, &QGeoclueMaster::clientFailed, this, [&] {
        // The second failure is in while this runs: the new "Create" is still out.
        if (masterDies)
            QVERIFY(standIn.addService(StandIn::masterService));
        // The answers have to be back to normal before openClient() below, or the retry would fail
        // like the first attempt.
        QVERIFY(standIn.setReplyDefault(SetRequirements));
        QVERIFY(standIn.setReplyDefault(PositionStart));
        // Holds the new client's path back for 200 ms, so that the old opening's second failure is
        // read while the session has only asked for its new client. That is when the session could
        // mistake it for a failure of the new opening.
        QVERIFY(standIn.setReplyDelay(Create, 200));
        masterRoundTrip();
        if (closeFirst)
            session.closeClient();
        session.openClient(GeoclueNames::NoAccuracy, GeoclueNames::AllResources);
    });
    session.openClient(GeoclueNames::NoAccuracy, GeoclueNames::AllResources);
    if (masterDies) {
        // "PositionStart" is sent last, so "SetRequirements" is with the master too. Killed any
        // earlier, the master might miss one of them, and that call would not fail as an
        // unanswered one.
        QVERIFY(standIn.waitForCall(PositionStart));
        QVERIFY(standIn.killService(StandIn::masterService));
    }

    QVERIFY(standIn.waitForCall(PositionStart, 2));
    BusSignalCatcher::roundTrip();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(log.texts(QtCriticalMsg).size(), 1);
    QVERIFY(session.hasClient());
    QVector<StandInCall> calls = standIn.calls();
    // masterRoundTrip() in the handler left a "GetStatus" in the record, which is not the
    // session's.
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [](const StandInCall &call) { return call.member == GetStatus; }),
                calls.end());
    // A master that died is told nothing.
    QStringList first {Create, AddReference, SetRequirements, PositionStart};
    if (!masterDies)
        first.append(RemoveReference);
    const QStringList retry {Create, AddReference, SetRequirements, PositionStart};
    QCOMPARE(StandIn::members(calls), first + retry);
    // Skips the first attempt, which is four calls long, or five with the release. The retry
    // begins with "Create" at the master's object, and its other calls have to go to the second
    // client.
    QCOMPARE(StandIn::paths(calls).mid(first.size()),
             (QStringList {QString(StandIn::masterPath), StandIn::clientPath(1), StandIn::clientPath(1),
                           StandIn::clientPath(1)}));
    // The one reference left is the new client's. A late failure taken for its own would have
    // released it and left 0.
    QCOMPARE(standIn.heldReferences(StandIn::masterService), 1);
}

void tst_MasterClient::lateClientGivenBack_data()
{
    // Whether the session is deleted rather than closed. The answer then finds no object, and the
    // client still has to be given back.
    QTest::addColumn<bool>("destroyed");
    QTest::addColumn<bool>("answered");

    QTest::newRow("closed, then made") << false << true;
    QTest::newRow("destroyed, then made") << true << true;
    QTest::newRow("closed, then refused") << false << false;
}

// A client that the master makes after its session stopped wanting it is
// referenced and given back at once: only so does the master free it.
void tst_MasterClient::lateClientGivenBack()
{
    QFETCH(bool, destroyed);
    QFETCH(bool, answered);

    if (!answered)
        QVERIFY(standIn.setReplyError(Create, QLatin1String(GeoclueNames::ErrorFailed),
                                      QStringLiteral("no client for you")));
    // Leaves 200 ms between the arrival of "Create" and its answer, in which the session is closed
    // or destroyed.
    QVERIFY(standIn.setReplyDelay(Create, 200));
    QScopedPointer<QGeoclueMaster> session(new QGeoclueMaster);
    // A spy keeps its own list of signals, so both counts can still be read at the end, when the
    // session may be gone.
    QSignalSpy announced(session.data(), &QGeoclueMaster::positionProviderChanged);
    QSignalSpy failed(session.data(), &QGeoclueMaster::clientFailed);
    session->openClient(GeoclueNames::NoAccuracy, GeoclueNames::AllResources);
    QVERIFY(standIn.waitForCall(Create));
    if (destroyed) {
        session.reset();
    } else {
        session->closeClient();
        QVERIFY(!session->hasClient());
    }

    // "SetRequirements" and "PositionStart" are missing on purpose: an unwanted client is not
    // started. A refused "Create" leaves nothing to give back, so it stays the only call.
    const QStringList expected = answered ? QStringList {Create, AddReference, RemoveReference} : QStringList {Create};
    if (answered)
        QVERIFY(standIn.waitForCall(RemoveReference));
    else
        QTest::qWait(400);
    BusSignalCatcher::roundTrip();
    const QVector<StandInCall> calls = standIn.calls();
    QCOMPARE(StandIn::members(calls), expected);
    // Leaves out "Create", which goes to the master's object. In the refused row nothing remains,
    // and the loop does not run.
    for (const StandInCall &call : calls.mid(1)) {
        QCOMPARE(call.path, StandIn::clientPath(0));
        QCOMPARE(call.interface, StandIn::geoclueInterface);
        QCOMPARE(call.sender, QDBusConnection::sessionBus().baseService());
    }
    QCOMPARE(standIn.heldReferences(StandIn::masterService), 0);
    QCOMPARE(announced.count(), 0);
    QCOMPARE(failed.count(), 0);
}

// The session has to notice by itself that the master has left the bus; nobody calls closeClient()
// before hasClient() turns false.
void tst_MasterClient::masterExitEndsTheClient()
{
    QGeoclueMaster session;
    session.openClient(GeoclueNames::NoAccuracy, GeoclueNames::AllResources);
    QVERIFY(standIn.waitForCall(PositionStart));
    QVERIFY(standIn.removeService(StandIn::masterService));

    // The next open makes a new client; nothing is sent to the one that left.
    QTRY_VERIFY_WITH_TIMEOUT(!session.hasClient(), EventWithin);
    QVERIFY(standIn.reset());
    // Closing after the loss must send nothing. The record was emptied just before, so a stray
    // "RemoveReference" would stand in front of "Create" in the list below.
    session.closeClient();
    session.openClient(GeoclueNames::NoAccuracy, GeoclueNames::AllResources);
    QVERIFY(standIn.waitForCall(PositionStart));
    QCOMPARE(StandIn::members(standIn.calls()), (QStringList {Create, QStringLiteral("AddReference"),
                                                      QStringLiteral("SetRequirements"), PositionStart}));
}

// The first session never opens, so closing and destroying it have nothing to release. The second
// is closed twice and then destroyed, and out of these three occasions exactly one release may
// come.
void tst_MasterClient::closeWithoutClientSendsNothing()
{
    {
        QGeoclueMaster session;
        session.closeClient();
        QVERIFY(!session.hasClient());
    }
    {
        QGeoclueMaster session;
        session.openClient(GeoclueNames::NoAccuracy, GeoclueNames::AllResources);
        QVERIFY(standIn.waitForCall(PositionStart));
        session.closeClient();
        session.closeClient();
    }
    QVERIFY(standIn.waitForCall(RemoveReference));
    // Gives a second release, from the repeated close or the destructor, time to arrive before the
    // count.
    QTest::qWait(100);
    QCOMPARE(standIn.callsTo(RemoveReference).size(), 1);
    // The four calls of the opening and one release, all of the second session; the first has
    // added none.
    QCOMPARE(standIn.calls().size(), 5);
}

// The arguments of qCDebug() are not evaluated while its category is off, so work done inside such
// a line would be lost. The calls have to be the same as with the output on.
void tst_MasterClient::debugOutputOff()
{
    QLoggingCategory::setFilterRules(QStringLiteral("qt.positioning.geoclue.debug=false"));
    MessageLog log;
    {
        QGeoclueMaster session;
        session.openClient(6, 4);
        // The block ends without closeClient(), so the release expected below comes from the
        // destructor.
        QVERIFY(standIn.waitForCall(PositionStart));
    }
    QVERIFY(standIn.waitForCall(RemoveReference));
    QCOMPARE(StandIn::members(standIn.calls()), (QStringList {
        Create, QStringLiteral("AddReference"), QStringLiteral("SetRequirements"), PositionStart,
        RemoveReference}));
    // The client's path was still taken from the answer, although the line that prints it is off.
    QCOMPARE(standIn.calls().at(1).path, StandIn::clientPath(0));
    QVERIFY(log.texts(QtDebugMsg, Category).isEmpty());
}

// Sets up a QCoreApplication, whose event loop QtDBus needs to deliver answers and signals; no
// display is required.
QTEST_GUILESS_MAIN(tst_MasterClient)
#include "tst_masterclient.moc"
