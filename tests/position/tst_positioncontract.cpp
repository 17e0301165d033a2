// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "positionfailurespy.h"
#include "qgeopositioninfosourcegeocluemaster.h"
#include "standin.h"
#include "testwaits.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

namespace {

const QString Master = StandIn::masterService;
const QString Provider = StandIn::providerService;

// What the source tells, with the time since the recorder was made.
class PositionRecorder : public QObject
{
    Q_OBJECT
public:
    // The spy member is built on the source first, then both are connected here. Signals in one
    // thread reach their slots directly, so the lists grow in the order in which the source tells
    // its events.
    explicit PositionRecorder(QGeoPositionInfoSource *source)
        : failures(source)
    {
        // The tests make a recorder before the first call on the source, so a recorded time is
        // never shorter than the time since that call. That lets them check a lower bound such as
        // 1500 ms without subtracting a start time.
        clock.start();
        connect(source, &QGeoPositionInfoSource::positionUpdated, this,
                [this](const QGeoPositionInfo &fix) { note(QStringLiteral("fix")); fixes.append(fix); });
        connect(&failures, &PositionFailureSpy::timedOut, this, [this] { note(QStringLiteral("timeout")); });
        connect(&failures, &PositionFailureSpy::failed, this,
                [this](QGeoPositionInfoSource::Error) { note(QStringLiteral("error")); });
    }

    // Both lists grow together: times[i] is the moment of events[i], in ms since the clock was
    // last started.
    void note(const QString &event)
    {
        events.append(event);
        times.append(clock.elapsed());
    }

    PositionFailureSpy failures;
    QElapsedTimer clock;
    QStringList events;
    QList<qint64> times;
    // Filled by fixes alone, so an index here is not an index into events.
    QList<QGeoPositionInfo> fixes;
};


} // namespace

class tst_PositionContract : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void requests_data();
    void requests();
    void emptyAnnouncementsAreNoOutage();
    void noProviderIsOneOutage();
    void providerLossIsOneOutage();
    void restartAfterOutageTimesOut_data();
    void restartAfterOutageTimesOut();
    void stopIsSilent();
    void deleteFromSlot_data();
    void deleteFromSlot();
    void deleteInsideCall_data();
    void deleteInsideCall();
    void requestFromSlotKeepsTheClient();
    void stopFromSlot();

private:
    StandIn standIn;
    QScopedPointer<QTemporaryDir> dataDir;
};

void tst_PositionContract::initTestCase()
{
    QVERIFY(standIn.start());
}

// QtTest runs this before each row of a data-driven test too, so settings made for one row do not
// reach the next.
void tst_PositionContract::init()
{
    QVERIFY(standIn.reset());
    // The new directory is made before the old one is deleted, so the path differs each time. It
    // has to be in the environment before a test constructs its source, so that nothing stored
    // below it by an earlier row is found again.
    dataDir.reset(new QTemporaryDir);
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir->path()));
}


// The window of each row follows from its delays. A provider announced after 1500 ms with its fix
// at once must end the request between 1500 and 2500 ms; a request of 2000 ms that gets no fix
// must end between 2000 and 2600 ms.
void tst_PositionContract::requests_data()
{
    QTest::addColumn<int>("announceDelay");   // ms after PositionStart; -1 never
    QTest::addColumn<int>("firstFixDelay");   // ms after the first reference; -1 never
    QTest::addColumn<int>("reportPeriod");    // PositionChanged every so often; 0 none
    QTest::addColumn<bool>("master");
    QTest::addColumn<QString>("calls");       // what the application does, in order
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QStringList>("outcome"); // what the source tells, in order
    QTest::addColumn<int>("earliest");        // ms, of the last event of the outcome
    QTest::addColumn<int>("latest");

    const QStringList fix {QStringLiteral("fix")};
    const QStringList timeout {QStringLiteral("timeout")};
    QTest::newRow("provider ready") << 20 << 0 << 0 << true << "request" << 5000 << fix << 0 << 1000;
    QTest::newRow("provider announced late, as a GPS is")
        << 1500 << 0 << 0 << true << "request" << 5000 << fix << 1500 << 2500;
    QTest::newRow("first fix after the first answer")
        << 20 << 1200 << 250 << true << "request" << 5000 << fix << 1200 << 2200;
    QTest::newRow("never a fix") << 20 << -1 << 250 << true << "request" << 2000 << timeout << 2000 << 2600;
    QTest::newRow("never a provider") << -1 << 0 << 0 << true << "request" << 1500 << timeout << 1500 << 2100;
    // The error does not end the request: the time-out still follows at its own time. Only that
    // last event is held to the window, so the error may come at any moment before it.
    QTest::newRow("no master") << 20 << 0 << 0 << false << "request" << 1500
                               << QStringList {QStringLiteral("error"), QStringLiteral("timeout")} << 1500 << 2100;
    // The stop ends the updates but not the request made before it, which still has to tell its
    // time-out.
    QTest::newRow("stop during a request")
        << 20 << -1 << 0 << true << "start request stop" << 1500 << timeout << 1500 << 2100;
}

// A request ends exactly once: a fix or a time-out, never early, and then
// references are given back unless updates still run.
void tst_PositionContract::requests()
{
    QFETCH(int, announceDelay);
    QFETCH(int, firstFixDelay);
    QFETCH(int, reportPeriod);
    QFETCH(bool, master);
    QFETCH(QString, calls);
    QFETCH(int, timeout);
    QFETCH(QStringList, outcome);
    QFETCH(int, earliest);
    QFETCH(int, latest);

    QVERIFY(standIn.setStartAnnouncements(true, announceDelay));
    QVERIFY(standIn.setFirstFixDelay(firstFixDelay));
    QVERIFY(standIn.setPeriodicReports(reportPeriod, 0));
    if (!master)
        QVERIFY(standIn.removeService(Master));

    QGeoPositionInfoSourceGeoclueMaster source;
    PositionRecorder recorder(&source);
    // The calls follow each other without a return to the event loop in between, so "start request
    // stop" is one burst. Any word other than start and stop is a request.
    for (const QString &call : calls.split(QLatin1Char(' '))) {
        if (call == QLatin1String("start"))
            source.startUpdates();
        else if (call == QLatin1String("stop"))
            source.stopUpdates();
        else
            source.requestUpdate(timeout);
    }

    // Waiting for "at least" lets surplus events through to the exact comparison below. The 2000
    // ms on top of the window let a late event be recorded and reported with its time: with a
    // latest of 2100 the wait lasts up to 4100 ms.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.size() >= outcome.size(), latest + 2000);
    // Long enough for a second outcome to show, had there been one.
    QTest::qWait(600);
    QCOMPARE(recorder.events, outcome);
    const qint64 at = recorder.times.last();
    QVERIFY2(at >= earliest && at <= latest, qPrintable(QStringLiteral("ended after %1 ms").arg(at)));
    if (!recorder.fixes.isEmpty())
        QVERIFY(recorder.fixes.first().isValid());
    // The source still exists here, so it is the end of the request that must give the references
    // back, not the destructor.
    QVERIFY(standIn.waitUntilReleased());
}

// The provider is named after about 1500 ms and has its first fix 500 ms later, then reports every
// 300 ms: fixes at about 2000, 2300 and 2600 ms. That is before the 3000 ms from which the next
// test accepts an outage.
void tst_PositionContract::emptyAnnouncementsAreNoOutage()
{
    // The usual start: nobody named during PositionStart, the GPS a while later.
    QVERIFY(standIn.setStartAnnouncements(true, 1500));
    QVERIFY(standIn.setFirstFixDelay(500));
    QVERIFY(standIn.setPeriodicReports(300, 0));
    QGeoPositionInfoSourceGeoclueMaster source;
    PositionRecorder recorder(&source);
    source.startUpdates();

    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.count(QStringLiteral("fix")) >= 3, 6000);
    QCOMPARE(recorder.events.count(QStringLiteral("timeout")), 0);
}

void tst_PositionContract::noProviderIsOneOutage()
{
    QVERIFY(standIn.setStartAnnouncements(true, -1));
    QGeoPositionInfoSourceGeoclueMaster source;
    PositionRecorder recorder(&source);
    source.startUpdates();

    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, QStringList {QStringLiteral("timeout")}, 6000);
    // A source that took the first empty announcement for an outage would tell its time-out too
    // early and fail here.
    QVERIFY2(recorder.times.first() >= 3000, qPrintable(QString::number(recorder.times.first())));

    // More announcements of nobody are the same outage; a provider that then
    // comes still attaches.
    QVERIFY(standIn.announce(StandIn::clientPath(0), QString(), QString(), QString(), QString()));
    QVERIFY(standIn.announce(StandIn::clientPath(0), QStringLiteral("StandIn"), QString(), Provider,
                             StandIn::providerPath));
    // The whole list is compared, so a second time-out for the repeated empty announcement would
    // show as an extra entry.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, (QStringList {QStringLiteral("timeout"), QStringLiteral("fix")}), EventWithin);
}

void tst_PositionContract::providerLossIsOneOutage()
{
    QVERIFY(standIn.setPeriodicReports(200, 0));
    QGeoPositionInfoSourceGeoclueMaster source;
    PositionRecorder recorder(&source);
    source.startUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.count(QStringLiteral("fix")) >= 2, EventWithin);

    QVERIFY(standIn.killService(Provider));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.count(QStringLiteral("timeout")), 1, EventWithin);
    // More than two report periods, time for a stray fix or a second time-out to be recorded.
    QTest::qWait(500);
    QCOMPARE(recorder.events.last(), QStringLiteral("timeout"));
    QCOMPARE(recorder.events.count(QStringLiteral("timeout")), 1);

    // Nothing went to the process that died; the next provider named brings fixes.
    QVERIFY(standIn.reset());
    QVERIFY(standIn.setPeriodicReports(200, 0));
    QVERIFY(standIn.announce(StandIn::clientPath(0), QStringLiteral("StandIn"), QString(), Provider,
                             StandIn::providerPath));
    // Only events after this index count as the new provider's; the fixes from before the loss
    // must not satisfy the wait.
    const int before = recorder.events.size();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.mid(before).count(QStringLiteral("fix")) >= 2, EventWithin);
    QCOMPARE(recorder.events.count(QStringLiteral("timeout")), 1);
    // The reference taken from the dead process must not be given back to the one that now has its
    // name.
    QCOMPARE(StandIn::members(standIn.calls(Provider)).count(QStringLiteral("RemoveReference")), 0);
}

void tst_PositionContract::restartAfterOutageTimesOut_data()
{
    QTest::addColumn<bool>("stopStart");  // or a single request
    QTest::newRow("stop, start") << true;
    QTest::newRow("stop, request") << false;
}

// An outage told in one run is not the next run's: a start that gets no
// fix tells its own, after the stored fix it delivers at once.
void tst_PositionContract::restartAfterOutageTimesOut()
{
    QFETCH(bool, stopStart);

    QVERIFY(standIn.setPeriodicReports(200, 0));
    QGeoPositionInfoSourceGeoclueMaster source;
    PositionRecorder recorder(&source);
    source.startUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.count(QStringLiteral("fix")) >= 1, EventWithin);
    QVERIFY(standIn.killService(Provider));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.count(QStringLiteral("timeout")), 1, EventWithin);
    source.stopUpdates();
    QVERIFY(standIn.waitUntilReleased());

    // The master names nobody from now on.
    QVERIFY(standIn.reset());
    QVERIFY(standIn.setStartAnnouncements(true, -1));
    // Only events is emptied; times keeps its earlier entries. From here on the two lists match at
    // their ends only, which is why the checks below read times.last(). The restarted clock makes
    // 3000 and 1500 ms count from the second run.
    recorder.events.clear();
    recorder.clock.restart();
    if (stopStart) {
        source.startUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events, (QStringList {QStringLiteral("fix"), QStringLiteral("timeout")}),
                                  6000);
        QVERIFY2(recorder.times.last() >= 3000, qPrintable(QString::number(recorder.times.last())));
    } else {
        // Unlike a start, a single request delivers no stored fix: the time-out has to be the only
        // event.
        source.requestUpdate(1500);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events, QStringList {QStringLiteral("timeout")}, 6000);
        QVERIFY2(recorder.times.last() >= 1500, qPrintable(QString::number(recorder.times.last())));
    }
}

void tst_PositionContract::stopIsSilent()
{
    QVERIFY(standIn.setPeriodicReports(100, 0));
    QGeoPositionInfoSourceGeoclueMaster source;
    PositionRecorder recorder(&source);
    source.startUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.count(QStringLiteral("fix")) >= 2, EventWithin);

    source.stopUpdates();
    // Copied before the event loop runs again, so whatever the source tells after the stop makes
    // the lists differ.
    const QStringList atStop = recorder.events;
    // References go at once, not when some timer runs out.
    QVERIFY(standIn.waitForCall(QStringLiteral("RemoveReference"), 2, 1000));
    // Fifteen report periods of 100 ms.
    QTest::qWait(1500);
    QCOMPARE(recorder.events, atStop);
    QVERIFY(standIn.waitUntilReleased());
}

void tst_PositionContract::deleteFromSlot_data()
{
    QTest::addColumn<QString>("signal");
    QTest::newRow("positionUpdated") << "fix";
    QTest::newRow("time-out") << "timeout";
    QTest::newRow("error") << "error";
}

// A receiver may delete the source from a slot of any of its signals. Under
// the sanitizers this is where a use after free would show; the record shows
// that the references still go.
void tst_PositionContract::deleteFromSlot()
{
    QFETCH(QString, signal);

    if (signal == QLatin1String("timeout"))
        QVERIFY(standIn.setFirstFixDelay(-1));
    if (signal == QLatin1String("error"))
        QVERIFY(standIn.setReplyError(QStringLiteral("PositionStart"), QLatin1String(GeoclueNames::ErrorFailed),
                                      QStringLiteral("no")));

    // The QPointer turns null when the source is deleted, which is how the test sees that the slot
    // ran.
    QPointer<QGeoPositionInfoSourceGeoclueMaster> source = new QGeoPositionInfoSourceGeoclueMaster;
    PositionFailureSpy failures(source);
    // Captures the QPointer by reference, so a second signal would delete a null pointer, which
    // does nothing.
    auto deleteSource = [&source] { delete source.data(); };
    if (signal == QLatin1String("fix"))
        connect(source, &QGeoPositionInfoSource::positionUpdated, this, deleteSource);
    else if (signal == QLatin1String("timeout"))
        connect(&failures, &PositionFailureSpy::timedOut, this, deleteSource);
    else
        connect(&failures, &PositionFailureSpy::failed, this, deleteSource);

    source->requestUpdate(1000);
    QTRY_VERIFY_WITH_TIMEOUT(source.isNull(), EventWithin);
    QVERIFY(standIn.waitUntilReleased());
}

void tst_PositionContract::deleteInsideCall_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("signal");
    // Methods that map onto no Geoclue requirements are an error as the
    // client is opened, which these calls do before they return.
    QTest::newRow("startUpdates, error") << "startUpdates" << "error";
    QTest::newRow("requestUpdate, error") << "requestUpdate" << "error";
    QTest::newRow("requestUpdate below the minimum, time-out") << "requestUpdate(500)" << "timeout";
    QTest::newRow("setPreferredPositioningMethods, error") << "setPreferredPositioningMethods" << "error";
}

// A receiver may delete the source from a signal emitted inside a call:
// the call then touches nothing of it (the sanitizer builds show it).
void tst_PositionContract::deleteInsideCall()
{
    QFETCH(QString, call);
    QFETCH(QString, signal);

    const auto unknownMethods = QGeoPositionInfoSource::PositioningMethods(1);
    QPointer<QGeoPositionInfoSourceGeoclueMaster> source = new QGeoPositionInfoSourceGeoclueMaster;
    // To fail inside this call the source must already be running with its options sent. The other
    // error rows set the unknown methods while the source is idle, so that the start or the
    // request is the call that fails.
    if (call == QLatin1String("setPreferredPositioningMethods")) {
        source->startUpdates();
        QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));
    } else if (signal == QLatin1String("error")) {
        source->setPreferredPositioningMethods(unknownMethods);
    }
    // QtTest fails the row if this warning never comes. It is announced after the preparation
    // above, so it has to come from the call under test.
    if (signal == QLatin1String("error"))
        QTest::ignoreMessage(QtWarningMsg, "QGeoPositionInfoSourceGeoclueMaster unknown preferred method.");

    // Made after the preparation, so it counts only what the tested call emits. It outlives the
    // source and can still be read after the deletion.
    PositionFailureSpy failures(source);
    auto deleteSource = [&source] { delete source.data(); };
    if (signal == QLatin1String("error"))
        connect(&failures, &PositionFailureSpy::failed, this, deleteSource);
    else
        connect(&failures, &PositionFailureSpy::timedOut, this, deleteSource);

    if (call == QLatin1String("startUpdates"))
        source->startUpdates();
    else if (call == QLatin1String("requestUpdate"))
        source->requestUpdate(0);
    else if (call == QLatin1String("requestUpdate(500)"))
        source->requestUpdate(500);
    else
        source->setPreferredPositioningMethods(unknownMethods);

    // The event loop has not run since the call, so the source can only have been deleted inside
    // it.
    QVERIFY(source.isNull());
    QCOMPARE(failures.errors.count() + failures.timeouts.count(), 1);
    QVERIFY(standIn.waitUntilReleased());
}

void tst_PositionContract::requestFromSlotKeepsTheClient()
{
    QGeoPositionInfoSourceGeoclueMaster source;
    PositionRecorder recorder(&source);
    int asked = 0;
    // Connected after the recorder, so the first fix is noted before the second request is made.
    // The counter limits this to one further request; without it every fix would ask for the next.
    connect(&source, &QGeoPositionInfoSource::positionUpdated, this, [&] {
        if (asked++ == 0)
            source.requestUpdate(3000);
    });
    source.requestUpdate(3000);

    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, (QStringList {QStringLiteral("fix"), QStringLiteral("fix")}), EventWithin);
    // One client and one provider reference for both requests.
    QCOMPARE(standIn.callsTo(QStringLiteral("Create")).size(), 1);
    QCOMPARE(standIn.calls(Provider).size() > 0, true);
    QCOMPARE(StandIn::members(standIn.calls(Provider)).count(QStringLiteral("AddReference")), 1);
    QVERIFY(standIn.waitUntilReleased());
}

void tst_PositionContract::stopFromSlot()
{
    QVERIFY(standIn.setPeriodicReports(100, 0));
    QGeoPositionInfoSourceGeoclueMaster source;
    PositionRecorder recorder(&source);
    // The recorder was connected first and so notes the fix before this stops the updates. The
    // wait of 500 ms below spans five report periods, in which no second fix may come.
    connect(&source, &QGeoPositionInfoSource::positionUpdated, &source, &QGeoPositionInfoSource::stopUpdates);
    source.startUpdates();

    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, QStringList {QStringLiteral("fix")}, EventWithin);
    QVERIFY(standIn.waitUntilReleased());
    QTest::qWait(500);
    QCOMPARE(recorder.events, QStringList {QStringLiteral("fix")});
}

// No GUI application is needed, only an event loop. The include below brings in the meta-object
// code of both Q_OBJECT classes defined in this .cpp.
QTEST_GUILESS_MAIN(tst_PositionContract)
#include "tst_positioncontract.moc"
