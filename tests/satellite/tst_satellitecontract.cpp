// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "qgeosatelliteinfosourcegeocluemaster.h"
#include "satellitereports.h"
#include "sourcerecorder.h"
#include "standin.h"
#include "testwaits.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtTest/QtTest>

#include <utility>


namespace {

const QString Master = StandIn::masterService;
const QString Provider = StandIn::providerService;
const QString GetSatellite = QStringLiteral("GetSatellite");

// One delivered report as the recorder lists it. The list is ordered, so comparing against it also
// checks that the in-view signal comes before the in-use one.
QStringList viewAndUse()
{
    return {QStringLiteral("view"), QStringLiteral("use")};
}


} // namespace

class tst_SatelliteContract : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void requests_data();
    void requests();
    void startWithTheUsualAnnouncements();
    void providerLossIsOneOutage();
    void failedStartTellsTheErrorAlone();
    void stopIsSilent();
    void deleteFromSlot_data();
    void deleteFromSlot();
    void deleteInsideCall();
    void requestFromSlotKeepsTheClient();
    void stopFromSlotEndsTheReport();

private:
    // Shared by all tests and data rows, which is why init() resets it before each of them.
    StandIn standIn;
};

// Qt Test runs this once; if a check here fails, none of the tests run.
void tst_SatelliteContract::initTestCase()
{
    registerWireShapes();
    QVERIFY(standIn.start());
}

// Qt Test calls this before each test function and again before each data row, and does not run
// that row if the reset fails.
void tst_SatelliteContract::init()
{
    QVERIFY(standIn.reset());
}


void tst_SatelliteContract::requests_data()
{
    QTest::addColumn<int>("announceDelay");   // ms after PositionStart; -1 never
    QTest::addColumn<bool>("answered");       // does the provider answer "GetSatellite"
    QTest::addColumn<int>("reportPeriod");    // SatelliteChanged every so often; 0 none
    QTest::addColumn<bool>("master");
    QTest::addColumn<QString>("calls");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<QStringList>("outcome");
    QTest::addColumn<int>("earliest");        // ms, of the last event of the outcome
    QTest::addColumn<int>("latest");

    const QStringList timeout {QStringLiteral("timeout")};
    // With a report period of 0, the answer to GetSatellite is what brings the report. The limit
    // of 1000 ms lies well below the 3000 ms time-out.
    QTest::newRow("provider answers") << 20 << true << 0 << true << "request" << 3000 << viewAndUse() << 0 << 1000;
    QTest::newRow("GPS: no answer, reports twice a second")
        << 20 << false << 500 << true << "request" << 3000 << viewAndUse() << 0 << 1200;
    // Nobody is named before 1500 ms, hence the lower bound. Two report periods later it is 1500 +
    // 2 * 500 = 2500 ms, still inside the limit of 2700.
    QTest::newRow("GPS named late") << 1500 << false << 500 << true << "request" << 5000 << viewAndUse() << 1500
                                    << 2700;
    QTest::newRow("no reports") << 20 << false << 0 << true << "request" << 2000 << timeout << 2000 << 2600;
    // A time-out of 0 asks for the source's default, so the request must end after about 1000 ms
    // and not at once.
    QTest::newRow("default waits a second") << 20 << false << 0 << true << "request" << 0 << timeout << 1000
                                            << 1600;
    // The error does not end the request: its time-out still follows at 1500 ms. Only that second
    // event is timed.
    QTest::newRow("no master") << 20 << true << 0 << false << "request" << 1500
                               << QStringList {QStringLiteral("error"), QStringLiteral("timeout")} << 1500 << 2100;
    // stopUpdates() ends the running updates but not the request, which must still run out its own
    // 1500 ms.
    QTest::newRow("stop during a request")
        << 20 << false << 0 << true << "start request stop" << 1500 << timeout << 1500 << 2100;
}

void tst_SatelliteContract::requests()
{
    QFETCH(int, announceDelay);
    QFETCH(bool, answered);
    QFETCH(int, reportPeriod);
    QFETCH(bool, master);
    QFETCH(QString, calls);
    QFETCH(int, timeout);
    QFETCH(QStringList, outcome);
    QFETCH(int, earliest);
    QFETCH(int, latest);

    QVERIFY(standIn.setStartAnnouncements(true, announceDelay));
    if (!answered)
        QVERIFY(standIn.setReplyNone(GetSatellite));
    QVERIFY(standIn.setPeriodicReports(0, reportPeriod));
    if (!master)
        QVERIFY(standIn.removeService(Master));

    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    QList<qint64> times;
    QElapsedTimer clock;
    // The in-use signal is the last of a report, so its time is the time the report was complete.
    // Together with the time-outs below, times gets one entry for each way a request can end.
    connect(&source, &QGeoSatelliteInfoSource::satellitesInUseUpdated, this, [&] { times.append(clock.elapsed()); });
    connect(&recorder.failures, &SatelliteFailureSpy::timedOut, this, [&] { times.append(clock.elapsed()); });
    clock.start();
    // The calls follow each other without the event loop running in between, so in "start request
    // stop" the stop comes while the request is still open. Any word but start and stop makes a
    // request.
    for (const QString &call : calls.split(QLatin1Char(' '))) {
        if (call == QLatin1String("start"))
            source.startUpdates();
        else if (call == QLatin1String("stop"))
            source.stopUpdates();
        else
            source.requestUpdate(timeout);
    }

    // Waits 2000 ms beyond the row's limit, so that a late end is reported with its time by the
    // check below and not as a bare failure here.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.size() >= outcome.size(), latest + 2000);
    // Past the request's own time: no time-out after a success, no second end.
    QTest::qWait(qMax(600, timeout + 300 - int(clock.elapsed())));
    // An exact comparison, made after the wait so that surplus events count. With a time-out of
    // 3000 and a report at 100 ms the wait was 3000 + 300 - 100 = 3200 ms; with a time-out of 0
    // that ended at 1000 ms the sum is negative and the minimum of 600 applied.
    QCOMPARE(recorder.events, outcome);
    QCOMPARE(times.size(), 1);
    QVERIFY2(times.first() >= earliest && times.first() <= latest,
             qPrintable(QStringLiteral("ended after %1 ms").arg(times.first())));
    // An outage gives the same two events with empty lists, so the names alone do not prove that a
    // report arrived.
    if (outcome == viewAndUse())
        QVERIFY(!recorder.inView.first().isEmpty());
    // The source is still in scope, so the release has to follow from the request's end and not
    // from the destructor.
    QVERIFY(standIn.waitUntilReleased());
}

// The real master names nobody during PositionStart and the GPS a second or
// so later: no empty lists for that, and its reports arrive.
void tst_SatelliteContract::startWithTheUsualAnnouncements()
{
    QVERIFY(standIn.setStartAnnouncements(true, 1500));
    QVERIFY(standIn.setReplyNone(GetSatellite));
    QVERIFY(standIn.setPeriodicReports(0, 500));
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    source.startUpdates();

    QTRY_VERIFY_WITH_TIMEOUT(recorder.inUse.size() >= 3, 6000);
    // Empty lists would count towards the three above, so each one is checked. std::as_const keeps
    // the loop from detaching the shared list.
    for (const QList<QGeoSatelliteInfo> &inView : std::as_const(recorder.inView))
        QVERIFY(!inView.isEmpty());
    QCOMPARE(recorder.count(QStringLiteral("timeout")), 0);
    QCOMPARE(recorder.errors, QList<QGeoSatelliteInfoSource::Error>());
}

void tst_SatelliteContract::providerLossIsOneOutage()
{
    QVERIFY(standIn.setPeriodicReports(0, 200));
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    // Longer than the 2000 ms allowed for the outage below, so a source that noticed the loss only
    // when the interval ran out would fail.
    source.setUpdateInterval(5000);
    source.startUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.inUse.size() >= 2, EventWithin);

    QVERIFY(standIn.killService(Provider));
    // Told at once, not only when the interval has passed, and once.
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.inView.isEmpty() && recorder.inView.last().isEmpty(), 2000);
    // The wait above ends with the in-view signal; this one waits for its in-use partner. Only the
    // last two events are compared, as the number of earlier reports varies.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.mid(recorder.events.size() - 2), viewAndUse(), EventWithin);
    QCOMPARE(recorder.inUse.last(), QList<QGeoSatelliteInfo>());
    const int atLoss = recorder.events.size();
    QTest::qWait(500);
    QCOMPARE(recorder.events.size(), atLoss);

    // The next provider named brings reports again; nothing went to the dead one.
    QVERIFY(standIn.reset());
    QVERIFY(standIn.setPeriodicReports(0, 200));
    // startUpdates() is not called again: the source has to take up the newly named provider by
    // itself.
    QVERIFY(standIn.announce(StandIn::clientPath(0), QStringLiteral("StandIn"), QString(), Provider,
                             StandIn::providerPath));
    // A report makes two events, so atLoss / 2 is the number of in-use lists so far. Two reports
    // and the outage give 6 events and 3 lists; waiting for 5 lists then means two new ones.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.inUse.size() >= atLoss / 2 + 2, EventWithin);
    QVERIFY(!recorder.inView.last().isEmpty());
    QCOMPARE(StandIn::members(standIn.calls(Provider)).count(QStringLiteral("RemoveReference")), 0);
}

// A start that fails says so once: no empty lists follow when the wait for
// a first report runs out, as no report was coming.
void tst_SatelliteContract::failedStartTellsTheErrorAlone()
{
    QVERIFY(standIn.setReplyError(QStringLiteral("PositionStart"), QLatin1String(GeoclueNames::ErrorFailed),
                                  QStringLiteral("no")));
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    // Has to be set before the start. Qt Test also fails the test if this message never appears,
    // so it checks the text as well.
    QTest::ignoreMessage(QtCriticalMsg, "Failed to start positioning. Geoclue error: org.freedesktop.Geoclue.Error.Failed");
    source.startUpdates();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors, QList<QGeoSatelliteInfoSource::Error> {QGeoSatelliteInfoSource::UnknownSourceError}, EventWithin);
    // Past the longest wait for a first report (3 s).
    QTest::qWait(3500);
    QCOMPARE(recorder.events, QStringList {QStringLiteral("error")});
    QVERIFY(standIn.waitUntilReleased());
}

void tst_SatelliteContract::stopIsSilent()
{
    QVERIFY(standIn.setPeriodicReports(0, 100));
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    source.startUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.inUse.size() >= 2, EventWithin);

    source.stopUpdates();
    // Copied before the event loop runs again, so anything emitted later, such as from a report
    // already on its way, shows up as a difference.
    const QStringList atStop = recorder.events;
    QVERIFY(standIn.waitForCall(QStringLiteral("RemoveReference"), 2, 1000));
    // Past the wait for the next report: no empty lists, no time-out.
    QTest::qWait(1500);
    QCOMPARE(recorder.events, atStop);
    QVERIFY(standIn.waitUntilReleased());
}

// "running" chooses startUpdates() over a single request; "reports" set to false leaves
// GetSatellite unanswered.
void tst_SatelliteContract::deleteFromSlot_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("reports");

    QTest::newRow("satellitesInViewUpdated, a report") << "view" << false << true;
    QTest::newRow("satellitesInUseUpdated, a report") << "use" << false << true;
    // With no answer and no periodic reports, the first in-view signal is the empty one sent when
    // the wait for a report runs out.
    QTest::newRow("satellitesInViewUpdated, an outage") << "view" << true << false;
    QTest::newRow("time-out") << "timeout" << false << false;
    QTest::newRow("error") << "error" << false << true;
}

// Under the sanitizers this is where a use after free would show; the
// record shows that the references still go.
void tst_SatelliteContract::deleteFromSlot()
{
    QFETCH(QString, signal);
    QFETCH(bool, running);
    QFETCH(bool, reports);

    if (!reports)
        QVERIFY(standIn.setReplyNone(GetSatellite));
    if (signal == QLatin1String("error"))
        QVERIFY(standIn.setReplyError(QStringLiteral("PositionStart"), QLatin1String(GeoclueNames::ErrorFailed),
                                      QStringLiteral("no")));

    QPointer<QGeoSatelliteInfoSourceGeoclueMaster> source = new QGeoSatelliteInfoSourceGeoclueMaster;
    SatelliteFailureSpy failures(source);
    // Deleting the source clears the QPointer, which is what the wait below looks for. Should the
    // slot run again, it deletes a null pointer, which does nothing.
    auto deleteSource = [&source] { delete source.data(); };
    if (signal == QLatin1String("view"))
        connect(source, &QGeoSatelliteInfoSource::satellitesInViewUpdated, this, deleteSource);
    else if (signal == QLatin1String("use"))
        connect(source, &QGeoSatelliteInfoSource::satellitesInUseUpdated, this, deleteSource);
    else if (signal == QLatin1String("timeout"))
        connect(&failures, &SatelliteFailureSpy::timedOut, this, deleteSource);
    else
        connect(&failures, &SatelliteFailureSpy::failed, this, deleteSource);

    if (running)
        source->startUpdates();
    else
        source->requestUpdate(1000);
    QTRY_VERIFY_WITH_TIMEOUT(source.isNull(), 6000);
    QVERIFY(standIn.waitUntilReleased());
}

// The one signal the satellite source emits inside a call: a request below
// the minimum times out at once, and its receiver may delete the source.
// Opening a client tells its failures later, from the event loop.
void tst_SatelliteContract::deleteInsideCall()
{
    QPointer<QGeoSatelliteInfoSourceGeoclueMaster> source = new QGeoSatelliteInfoSourceGeoclueMaster;
    SatelliteFailureSpy failures(source);
    connect(&failures, &SatelliteFailureSpy::timedOut, this, [&source] { delete source.data(); });
    source->requestUpdate(500);
    // Checked directly, without waiting: the time-out is emitted and the source deleted before
    // requestUpdate() returns.
    QVERIFY(source.isNull());
    QCOMPARE(failures.timeouts.count(), 1);
    QVERIFY(standIn.waitUntilReleased());
}

void tst_SatelliteContract::requestFromSlotKeepsTheClient()
{
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    int asked = 0;
    // The second request is made while the first one's report is still being delivered. The
    // counter limits this to one repeat; otherwise each report would ask for another.
    connect(&source, &QGeoSatelliteInfoSource::satellitesInUseUpdated, this, [&] {
        if (asked++ == 0)
            source.requestUpdate(3000);
    });
    source.requestUpdate(3000);

    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, viewAndUse() + viewAndUse(), EventWithin);
    // Two requests, one client: it is created and the provider referenced once, while GetSatellite
    // is called for each request.
    QCOMPARE(standIn.callsTo(QStringLiteral("Create")).size(), 1);
    QCOMPARE(StandIn::members(standIn.calls(Provider)).count(QStringLiteral("AddReference")), 1);
    QCOMPARE(standIn.callsTo(GetSatellite).size(), 2);
    QVERIFY(standIn.waitUntilReleased());
}

void tst_SatelliteContract::stopFromSlotEndsTheReport()
{
    QVERIFY(standIn.setPeriodicReports(0, 100));
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    // A direct connection, so the stop runs between the two signals of the first report, and the
    // in-use signal must then be dropped.
    connect(&source, &QGeoSatelliteInfoSource::satellitesInViewUpdated, &source,
            &QGeoSatelliteInfoSource::stopUpdates);
    source.startUpdates();

    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, QStringList {QStringLiteral("view")}, EventWithin);
    QVERIFY(standIn.waitUntilReleased());
    // Time for five more reports at 100 ms apart, none of which may come through.
    QTest::qWait(500);
    QCOMPARE(recorder.events, QStringList {QStringLiteral("view")});
}

// Creates a QCoreApplication, which gives the timers and D-Bus their event loop without needing a
// display.
QTEST_GUILESS_MAIN(tst_SatelliteContract)
#include "tst_satellitecontract.moc"
