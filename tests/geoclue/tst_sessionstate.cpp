// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

// The session's states and signals through a source's whole hold on Geoclue,
// against the stand-in: what the sources build on.
#include "geocluenames.h"
#include "geoclueproviderreference.h"
#include "geocluesession.h"
#include "standin.h"
#include "testwaits.h"

#include <QtCore/QMetaEnum>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtTest/QtTest>

namespace {
const QString Create = QStringLiteral("Create");
const QString RemoveReference = QStringLiteral("RemoveReference");

// The test data gives states as names, so that a mismatch prints readable text. valueToKey gives a
// null pointer for a value outside the enum, which becomes an empty string here.
QString stateName(GeoclueSession::State state)
{
    return QString::fromLatin1(QMetaEnum::fromType<GeoclueSession::State>().valueToKey(int(state)));
}
}

class tst_SessionState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void lifecycle_data();
    void lifecycle();
    void releaseGivesEverythingBack();
    void ownerKnownWithoutTheReferenceAnswer_data();
    void ownerKnownWithoutTheReferenceAnswer();

private:
    StandIn standIn;
};

void tst_SessionState::initTestCase()
{
    QVERIFY(standIn.start());
}

void tst_SessionState::init()
{
    QVERIFY(standIn.reset());
    // The lifecycle logs rely on this: each successful listen expects one providerChanged that
    // goes straight to TakingReference, without an empty announcement that would first log
    // WaitingForProvider.
    QVERIFY(standIn.setStartAnnouncements(false, 0));
}

void tst_SessionState::lifecycle_data()
{
    // Steps: "listen", "release", "kill provider", "master leaves", "none
    // named" (the master announces nobody), "fail start" (set up before the
    // first step: PositionStart answers an error). Each signal is logged
    // with the state it leaves the session in; after each step the test
    // waits until the log has as many entries as it expects.
    QTest::addColumn<QStringList>("steps");
    // One inner list per step, as with states: the test reads both with at(i), so a row needs as
    // many entries in each as it has steps, empty lists included.
    QTest::addColumn<QList<QStringList>>("logs");
    QTest::addColumn<QStringList>("states");

    const QString taking = QStringLiteral("providerChanged TakingReference");
    const QString attached = QStringLiteral("attached Attached");

    QTest::newRow("attached, then released")
        << QStringList {QStringLiteral("listen"), QStringLiteral("release")}
        << QList<QStringList> {{taking, attached}, {}}
        << QStringList {QStringLiteral("Attached"), QStringLiteral("Idle")};
    QTest::newRow("nobody named, then a provider")
        << QStringList {QStringLiteral("listen"), QStringLiteral("none named"), QStringLiteral("named")}
        << QList<QStringList> {{taking, attached}, {QStringLiteral("providerChanged WaitingForProvider")},
                               {taking, attached}}
        << QStringList {QStringLiteral("Attached"), QStringLiteral("WaitingForProvider"),
                        QStringLiteral("Attached")};
    // The client outlives the provider, so the session waits for another to be named rather than
    // going Idle.
    QTest::newRow("provider lost")
        << QStringList {QStringLiteral("listen"), QStringLiteral("kill provider"), QStringLiteral("release")}
        << QList<QStringList> {{taking, attached}, {QStringLiteral("detached WaitingForProvider")}, {}}
        << QStringList {QStringLiteral("Attached"), QStringLiteral("WaitingForProvider"), QStringLiteral("Idle")};
    // The error is set up in a step of its own with nothing logged; the failure shows at listen,
    // after which the session is Idle again although listening was asked for.
    QTest::newRow("start fails")
        << QStringList {QStringLiteral("fail start"), QStringLiteral("listen")}
        << QList<QStringList> {{}, {QStringLiteral("failed Idle")}}
        << QStringList {QStringLiteral("Idle"), QStringLiteral("Idle")};
    // The master's client went with it; the provider serves on, and the
    // next listen opens a new client, whose announcement replaces it.
    QTest::newRow("master leaves while attached")
        << QStringList {QStringLiteral("listen"), QStringLiteral("master leaves"), QStringLiteral("listen")}
        << QList<QStringList> {{taking, attached}, {}, {taking, attached}}
        << QStringList {QStringLiteral("Attached"), QStringLiteral("Attached"), QStringLiteral("Attached")};
    // With the master's client gone nobody can name another provider, so losing this one ends in
    // Idle, not in WaitingForProvider as in the row "provider lost".
    QTest::newRow("master leaves, then the provider")
        << QStringList {QStringLiteral("listen"), QStringLiteral("master leaves"), QStringLiteral("kill provider")}
        << QList<QStringList> {{taking, attached}, {}, {QStringLiteral("detached Idle")}}
        << QStringList {QStringLiteral("Attached"), QStringLiteral("Attached"), QStringLiteral("Idle")};
}

void tst_SessionState::lifecycle()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<QStringList>, logs);
    QFETCH(QStringList, states);

    GeoclueSession session;
    session.setRequirements(GeoclueNames::NoAccuracy, GeoclueNames::AllResources);
    QCOMPARE(session.state(), GeoclueSession::State::Idle);
    QStringList log;
    // The state is read inside the signal, so the log shows what a connected slot sees at that
    // moment; reading it after the step would show only the final state.
    const auto record = [&](const char *signal) {
        log.append(QString::fromLatin1(signal) + QLatin1Char(' ') + stateName(session.state()));
    };
    connect(&session, &GeoclueSession::providerChanged, this, [&] { record("providerChanged"); });
    connect(&session, &GeoclueSession::attached, this, [&] { record("attached"); });
    connect(&session, &GeoclueSession::detached, this, [&] { record("detached"); });
    connect(&session, &GeoclueSession::failed, this, [&] { record("failed"); });

    QStringList expected;
    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        if (step == QLatin1String("listen")) {
            // The check below expects Opening only from Idle. In a first step the index -1 falls
            // back to Idle; after "master leaves" the previous state is Attached, and listening
            // again must not leave it at once. states.at(i - 1) is reached only when there is a
            // previous step.
            session.setListening(true);
            // Nothing is known yet: the client is on its way.
            QCOMPARE(stateName(session.state()),
                     states.value(i - 1, QStringLiteral("Idle")) == QLatin1String("Idle")
                         ? QStringLiteral("Opening") : states.at(i - 1));
        } else if (step == QLatin1String("release")) {
            session.setListening(false);
        } else if (step == QLatin1String("kill provider")) {
            QVERIFY(standIn.killService(StandIn::providerService));
        } else if (step == QLatin1String("master leaves")) {
            QVERIFY(standIn.removeService(StandIn::masterService));
            // The session must have noticed the loss and dropped its client before the service
            // returns; otherwise the next listen could still count on the old client.
            QTRY_VERIFY_WITH_TIMEOUT(!session.hasClient(), EventWithin);
            QVERIFY(standIn.addService(StandIn::masterService));
        } else if (step == QLatin1String("none named") || step == QLatin1String("named")) {
            const bool named = step == QLatin1String("named");
            QVERIFY(standIn.announce(StandIn::clientPath(0), named ? QStringLiteral("n") : QString(), QString(),
                                     named ? StandIn::providerService : QString(),
                                     named ? StandIn::providerPath : QString()));
        } else if (step == QLatin1String("fail start")) {
            QVERIFY(standIn.setReplyError(QStringLiteral("PositionStart"),
                                          QLatin1String(GeoclueNames::ErrorFailed), QStringLiteral("no")));
            // Qt Test fails the test if this message never comes, so it is checked as well as
            // silenced.
            QTest::ignoreMessage(QtCriticalMsg,
                                 "Failed to start positioning. Geoclue error: org.freedesktop.Geoclue.Error.Failed");
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
        // expected grows with the steps and the whole log is compared, so a surplus signal from
        // one step can still be caught at a later one. In "provider lost" the sizes waited for are
        // 2, 3 and 3; where a step adds nothing the wait can pass at once.
        expected += logs.at(i);
        QTRY_COMPARE_WITH_TIMEOUT(log.size(), expected.size(), EventWithin);
        QCOMPARE(log, expected);
        QCOMPARE(stateName(session.state()), states.at(i));
    }
}

// From any state, no longer listening is Idle at once, and every reference
// the session took goes back.
void tst_SessionState::releaseGivesEverythingBack()
{
    GeoclueSession session;
    session.setRequirements(GeoclueNames::DetailedAccuracy, GeoclueNames::GpsResource);
    QSignalSpy attached(&session, &GeoclueSession::attached);
    session.setListening(true);
    QVERIFY(attached.wait(EventWithin));
    QVERIFY(session.canCallProvider());
    QCOMPARE(session.providerService(), StandIn::providerService);

    // No events are processed between this and the three checks after it, so the session must drop
    // provider and client itself, without waiting for answers.
    session.setListening(false);
    QCOMPARE(session.state(), GeoclueSession::State::Idle);
    QVERIFY(!session.canCallProvider());
    QVERIFY(!session.hasClient());
    QVERIFY(standIn.waitUntilReleased());
    QCOMPARE(standIn.callsTo(Create).size(), 1);
    // Counted on the provider's service alone, so that the client's RemoveReference to the master
    // cannot stand in for a missing one.
    QCOMPARE(StandIn::members(standIn.calls(StandIn::providerService)).count(RemoveReference), 1);
}

void tst_SessionState::ownerKnownWithoutTheReferenceAnswer_data()
{
    QTest::addColumn<QString>("answer");

    QTest::newRow("answered") << "default";
    QTest::newRow("answered late") << "late";
    QTest::newRow("never answered") << "none";
}

// The provider's owner comes from the bus, not from the reference's answer
// (whose sender Qt 6.8 leaves empty, and which some providers never give):
// the session attaches at once, and the reference goes back to the owner.
void tst_SessionState::ownerKnownWithoutTheReferenceAnswer()
{
    QFETCH(QString, answer);

    const QString addReference = QStringLiteral("AddReference");
    // The delay is longer than the 2000 ms allowed for attaching below, so attaching in time shows
    // that the answer was not needed.
    if (answer == QLatin1String("late"))
        QVERIFY(standIn.setReplyDelay(addReference, 3000));
    else if (answer == QLatin1String("none"))
        QVERIFY(standIn.setReplyNone(addReference));

    GeoclueSession session;
    session.setRequirements(GeoclueNames::DetailedAccuracy, GeoclueNames::GpsResource);
    QSignalSpy attached(&session, &GeoclueSession::attached);
    QSignalSpy detached(&session, &GeoclueSession::detached);
    session.setListening(true);
    // Two references are taken, one on the client and one on the provider; the released paths at
    // the end name both.
    QVERIFY(standIn.waitForCall(addReference, 2));
    // Well before a late answer.
    QTRY_COMPARE_WITH_TIMEOUT(attached.count(), 1, 2000);
    QCOMPARE(session.state(), GeoclueSession::State::Attached);

    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const QString providerOwner = bus->serviceOwner(StandIn::providerService);
    QCOMPARE(session.providerOwner(), providerOwner);

    session.setListening(false);
    QVERIFY(standIn.waitForCall(RemoveReference, 2));
    // detached is for a provider that is lost; giving it up on purpose must not emit it.
    QCOMPARE(detached.count(), 0);
    QStringList released = StandIn::paths(standIn.callsTo(RemoveReference));
    // The test does not fix the order in which the two references go back. Sorting makes the lists
    // comparable, so the expected one has to be written in sorted order.
    released.sort();
    QCOMPARE(released, (QStringList {StandIn::clientPath(0), StandIn::providerPath}));
}

QTEST_GUILESS_MAIN(tst_SessionState)
#include "tst_sessionstate.moc"
