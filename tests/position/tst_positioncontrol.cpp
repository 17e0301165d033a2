// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "messagelog.h"
#include "positionfailurespy.h"
#include "qgeopositioninfosourcegeocluemaster.h"
#include "sourcetimers.h"
#include "standin.h"
#include "testwaits.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

// The methods column of openingFollowsPreferredMethods_data() is stored in a QVariant, which needs
// the flags type declared as a metatype.
Q_DECLARE_METATYPE(QGeoPositionInfoSource::PositioningMethods)

namespace {

// Builds the argument list expected of "SetOptions": one dictionary whose single entry wraps an
// int in a variant. For 2000 that is [{"UpdateInterval": {"variant": "i", "value": 2000}}]. The
// type letter is part of the comparison, so an interval sent with another integer type would not
// match.
QJsonArray intervalOption(int msec)
{
    return {QJsonObject {{QStringLiteral("UpdateInterval"),
                          QJsonObject {{QStringLiteral("variant"), QStringLiteral("i")},
                                       {QStringLiteral("value"), msec}}}}};
}

} // namespace

class tst_PositionControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void constructionSendsNothing();
    void openingFollowsPreferredMethods_data();
    void openingFollowsPreferredMethods();
    void preferredMethodsChangeReopensClient();
    void unknownPreferredMethods_data();
    void unknownPreferredMethods();
    void updateInterval_data();
    void updateInterval();
    void secondStartChangesNothing();
    void stopWithoutRequestReleases();
    void stopWithPendingRequestKeepsClient();
    void requestsBelowMinimumTimeOutAtOnce_data();
    void requestsBelowMinimumTimeOutAtOnce();
    void requestTimeouts_data();
    void requestTimeouts();
    void secondRequestIgnored();
    void getPositionErrorEndsInTimeout();
    void singleRequestAnsweredReleases();
    void emptyAnnouncementsTimeOutOnce();
    void noMasterGivesUnknownSourceError();
    void lastError_data();
    void lastError();

private:
    StandIn standIn;
    // Held by pointer so that init() can replace it; replacing it deletes the previous directory
    // together with what was saved there.
    QScopedPointer<QTemporaryDir> dataDir;
};

void tst_PositionControl::initTestCase()
{
    QVERIFY(standIn.start());
}

void tst_PositionControl::init()
{
    QVERIFY(standIn.reset());
    // The variable has to point at the new directory before a test makes its source. A fresh
    // directory also keeps a position saved by one test out of the next, which matters to checks
    // that no last position is known.
    dataDir.reset(new QTemporaryDir);
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir->path()));
}

void tst_PositionControl::constructionSendsNothing()
{
    {
        // The source lives in an inner block so that its destruction, too, comes before the calls
        // are counted: neither making, querying nor destroying an idle source may reach the bus.
        QGeoPositionInfoSourceGeoclueMaster source;
        QCOMPARE(source.error(), QGeoPositionInfoSource::NoError);
        QCOMPARE(source.minimumUpdateInterval(), 1000);
        QCOMPARE(source.supportedPositioningMethods(), QGeoPositionInfoSource::AllPositioningMethods);
        QCOMPARE(source.preferredPositioningMethods(), QGeoPositionInfoSource::AllPositioningMethods);
        QVERIFY(!source.lastKnownPosition().isValid());
        QVERIFY(!source.lastKnownPosition(true).isValid());
        // Runs the event loop, giving calls that were merely queued by the constructor the time to
        // arrive.
        QTest::qWait(50);
    }
    QCOMPARE(standIn.calls().size(), 0);
}

void tst_PositionControl::openingFollowsPreferredMethods_data()
{
    QTest::addColumn<QGeoPositionInfoSource::PositioningMethods>("methods");
    QTest::addColumn<bool>("single");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("resources");

    const auto satellite = QGeoPositionInfoSource::PositioningMethods(QGeoPositionInfoSource::SatellitePositioningMethods);
    const auto other = QGeoPositionInfoSource::PositioningMethods(QGeoPositionInfoSource::NonSatellitePositioningMethods);
    const auto all = QGeoPositionInfoSource::PositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    using namespace GeoclueNames;
    const int detailed = DetailedAccuracy;
    const int none = NoAccuracy;
    QTest::newRow("start, satellite") << satellite << false << detailed << int(GpsResource);
    QTest::newRow("start, non-satellite") << other << false << none << (NetworkResource | CellResource);
    QTest::newRow("start, all") << all << false << none << int(AllResources);
    QTest::newRow("request, satellite") << satellite << true << detailed << int(GpsResource);
    QTest::newRow("request, all") << all << true << none << int(AllResources);
}

void tst_PositionControl::openingFollowsPreferredMethods()
{
    QFETCH(QGeoPositionInfoSource::PositioningMethods, methods);
    QFETCH(bool, single);
    QFETCH(int, level);
    QFETCH(int, resources);

    QGeoPositionInfoSourceGeoclueMaster source;
    source.setPreferredPositioningMethods(methods);
    if (single)
        source.requestUpdate(0);
    else
        source.startUpdates();
    QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));

    // A request may already be answered, and both references given back, by now.
    const QVector<StandInCall> calls = standIn.calls();
    QCOMPARE(StandIn::members(calls).mid(0, 8), (QStringList {
        QStringLiteral("Create"), QStringLiteral("AddReference"), QStringLiteral("SetRequirements"),
        QStringLiteral("PositionStart"), QStringLiteral("AddReference"), QStringLiteral("GetVelocity"),
        QStringLiteral("GetPosition"), QStringLiteral("SetOptions")}));
    QCOMPARE(calls.at(2).args, (QJsonArray {level, 0, true, resources}));
    for (int i = 4; i < 8; ++i) {
        QCOMPARE(calls.at(i).service, StandIn::providerService);
        QCOMPARE(calls.at(i).path, StandIn::providerPath);
    }
    QCOMPARE(calls.at(4).interface, StandIn::geoclueInterface);
    QCOMPARE(calls.at(5).interface, StandIn::velocityInterface);
    QCOMPARE(calls.at(6).interface, StandIn::positionInterface);
    QCOMPARE(calls.at(7).interface, StandIn::geoclueInterface);
    QCOMPARE(calls.at(7).args, intervalOption(0));
}

void tst_PositionControl::preferredMethodsChangeReopensClient()
{
    QGeoPositionInfoSourceGeoclueMaster source;
    source.setUpdateInterval(2000);
    source.startUpdates();
    QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));
    QVERIFY(standIn.clearCalls());

    // The value in force changes nothing.
    source.setPreferredPositioningMethods(QGeoPositionInfoSource::AllPositioningMethods);
    source.setPreferredPositioningMethods(QGeoPositionInfoSource::SatellitePositioningMethods);
    QVERIFY(standIn.waitForCall(QStringLiteral("GetStatus")));

    const QVector<StandInCall> master = standIn.calls(StandIn::masterService);
    QCOMPARE(StandIn::members(master), (QStringList {
        QStringLiteral("RemoveReference"), QStringLiteral("Create"), QStringLiteral("AddReference"),
        QStringLiteral("SetRequirements"), QStringLiteral("PositionStart")}));
    QCOMPARE(StandIn::paths(master), (QStringList {StandIn::clientPath(0), StandIn::masterPath, StandIn::clientPath(1),
                                            StandIn::clientPath(1), StandIn::clientPath(1)}));
    QCOMPARE(master.at(3).args, (QJsonArray {6, 0, true, 4}));

    const QVector<StandInCall> providerCalls = standIn.calls(StandIn::providerService);
    QCOMPARE(StandIn::members(providerCalls), (QStringList {
        QStringLiteral("RemoveReference"), QStringLiteral("AddReference"), QStringLiteral("GetVelocity"),
        QStringLiteral("GetPosition"), QStringLiteral("SetOptions"), QStringLiteral("GetStatus")}));
    QCOMPARE(providerCalls.at(4).args, intervalOption(2000));
    QCOMPARE(source.error(), QGeoPositionInfoSource::NoError);
}

void tst_PositionControl::unknownPreferredMethods_data()
{
    QTest::addColumn<bool>("clientOpen");
    QTest::newRow("set while idle, then start") << false;
    QTest::newRow("set with a client open") << true;
}

// The value 0x00000001 is none of the method sets that Qt names. When idle, the setter accepts it
// silently and startUpdates() reports the error; with a client open, the setter itself has to act,
// since no later start would come.
void tst_PositionControl::unknownPreferredMethods()
{
    QFETCH(bool, clientOpen);

    QGeoPositionInfoSourceGeoclueMaster source;
    PositionFailureSpy failures(&source);
    if (clientOpen) {
        source.startUpdates();
        QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));
    }
    QVERIFY(standIn.clearCalls());

    // Made after the opening so that the comparison covers just the messages of the setter and, in
    // the idle case, of the start.
    MessageLog log;
    source.setPreferredPositioningMethods(QGeoPositionInfoSource::PositioningMethods(0x00000001));
    if (!clientOpen) {
        QCOMPARE(failures.errors.count(), 0);
        source.startUpdates();
    }

    QCOMPARE(log.texts(QtWarningMsg, QStringLiteral("default")),
             QStringList {QStringLiteral("QGeoPositionInfoSourceGeoclueMaster unknown preferred method.")});
    // No event loop runs between the call and this check, so the error has to be emitted during
    // the call. The list form also shows that it comes once.
    QCOMPARE(failures.errorList(), QList<QGeoPositionInfoSource::Error> {QGeoPositionInfoSource::UnknownSourceError});
    QCOMPARE(source.error(), QGeoPositionInfoSource::UnknownSourceError);

    // No client is opened; an open one was given up first.
    QTest::qWait(100);
    // With a client open, two references were held, the client's and the provider's, and both are
    // given back. In the idle case nothing was taken, so the record has to stay empty.
    const QStringList expected = clientOpen
        ? QStringList {QStringLiteral("RemoveReference"), QStringLiteral("RemoveReference")}
        : QStringList();
    QCOMPARE(StandIn::members(standIn.calls()), expected);
}

void tst_PositionControl::updateInterval_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("stored");

    // Values below 1000, negative ones included, are raised to 1000; 1500 is kept.
    QTest::newRow("0") << 0 << 1000;
    QTest::newRow("500") << 500 << 1000;
    QTest::newRow("-5") << -5 << 1000;
    QTest::newRow("1500") << 1500 << 1500;
}

// Checks the interval twice: stored without a call while idle, and passed on at once while a
// client is open.
void tst_PositionControl::updateInterval()
{
    QFETCH(int, requested);
    QFETCH(int, stored);

    QGeoPositionInfoSourceGeoclueMaster source;
    source.setUpdateInterval(requested);
    QCOMPARE(source.updateInterval(), stored);
    QTest::qWait(20);
    QCOMPARE(standIn.calls().size(), 0);

    source.startUpdates();
    QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));
    QVERIFY(standIn.clearCalls());
    // Adding one gives a new request without always giving a new stored value: 1500 becomes 1501,
    // but 500 becomes 501 and is raised to 1000 again. "SetOptions" is expected in both cases, so
    // the source may not skip the call because the raised value is unchanged.
    source.setUpdateInterval(requested + 1);
    QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));
    const StandInCall options = standIn.callsTo(QStringLiteral("SetOptions")).first();
    QCOMPARE(options.signature, QStringLiteral("a{sv}"));
    QCOMPARE(options.args, intervalOption(qMax(requested + 1, 1000)));
}

void tst_PositionControl::secondStartChangesNothing()
{
    QGeoPositionInfoSourceGeoclueMaster source;
    source.startUpdates();
    QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));

    // Debug output of this category has to be enabled for the log to receive the message. The
    // rules are set back before the comparisons, because a failing QCOMPARE returns at once and
    // would leave them in place for later tests.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.positioning.geoclue.debug=true"));
    MessageLog log;
    source.startUpdates();
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(log.texts(QtDebugMsg, QStringLiteral("qt.positioning.geoclue")),
             QStringList {QStringLiteral("already running.")});
    // The record was not cleared, so this counts from the first start: one client for two calls of
    // startUpdates().
    QCOMPARE(standIn.callsTo(QStringLiteral("Create")).size(), 1);
}

void tst_PositionControl::stopWithoutRequestReleases()
{
    QGeoPositionInfoSourceGeoclueMaster source;
    source.startUpdates();
    QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));
    QVERIFY(standIn.clearCalls());

    source.stopUpdates();
    // Two references are held while running, so two releases are awaited; waiting for one could
    // let the test compare a half-finished record.
    QVERIFY(standIn.waitForCall(QStringLiteral("RemoveReference"), 2));
    const QVector<StandInCall> calls = standIn.calls();
    QCOMPARE(StandIn::members(calls), (QStringList {QStringLiteral("RemoveReference"), QStringLiteral("RemoveReference")}));
    // The paths are looked up per service, so either reference may be released first.
    QCOMPARE(StandIn::paths(StandIn::callsOf(calls, StandIn::providerService)), QStringList {StandIn::providerPath});
    QCOMPARE(StandIn::paths(StandIn::callsOf(calls, StandIn::masterService)), QStringList {StandIn::clientPath(0)});

    // A second stop finds nothing to release; the record has to stay at the two calls of the
    // first.
    source.stopUpdates();
    QTest::qWait(50);
    QCOMPARE(standIn.calls().size(), 2);
}

void tst_PositionControl::stopWithPendingRequestKeepsClient()
{
    QVERIFY(standIn.setReplyNone(QStringLiteral("GetPosition")));
    QGeoPositionInfoSourceGeoclueMaster source;
    PositionFailureSpy failures(&source);
    source.startUpdates();
    source.requestUpdate(1000);
    QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));
    QVERIFY(standIn.clearCalls());

    source.stopUpdates();
    QTest::qWait(100);
    QCOMPARE(standIn.calls().size(), 0);

    // The request ends by its time-out, which releases both.
    const int before = failures.timeouts.count();
    QTRY_COMPARE_WITH_TIMEOUT(failures.timeouts.count(), before + 1, EventWithin);
    QVERIFY(standIn.waitForCall(QStringLiteral("RemoveReference"), 2));
    QCOMPARE(StandIn::paths(standIn.calls(StandIn::providerService)), QStringList {StandIn::providerPath});
    QCOMPARE(StandIn::paths(standIn.calls(StandIn::masterService)), QStringList {StandIn::clientPath(0)});
}

void tst_PositionControl::requestsBelowMinimumTimeOutAtOnce_data()
{
    QTest::addColumn<int>("timeout");
    // 999 is the largest value refused. 0 is missing here on purpose of its meaning: it selects
    // the default time-out, tested by requestTimeouts().
    QTest::newRow("500") << 500;
    QTest::newRow("999") << 999;
    QTest::newRow("-1") << -1;
}

void tst_PositionControl::requestsBelowMinimumTimeOutAtOnce()
{
    QFETCH(int, timeout);

    QGeoPositionInfoSourceGeoclueMaster source;
    PositionFailureSpy failures(&source);
    source.requestUpdate(timeout);
    // Checked without running the event loop, so the time-out has to be emitted inside
    // requestUpdate(). A caller must therefore connect to the signal before making such a request.
    QCOMPARE(failures.timeouts.count(), 1);
    QVERIFY(!requestTimer(&source)->isActive());
    QTest::qWait(50);
    QCOMPARE(standIn.calls().size(), 0);
}

void tst_PositionControl::requestTimeouts_data()
{
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("interval");

    // 0 stands for two minutes, 120000 ms; 1000 is the lowest value taken as given.
    QTest::newRow("default") << 0 << 120000;
    QTest::newRow("minimum") << 1000 << 1000;
    QTest::newRow("given") << 45000 << 45000;
}

void tst_PositionControl::requestTimeouts()
{
    QFETCH(int, timeout);
    QFETCH(int, interval);

    QVERIFY(standIn.setReplyNone(QStringLiteral("GetPosition")));
    QGeoPositionInfoSourceGeoclueMaster source;
    // The source's own timer is inspected instead of waiting, as the default would take two
    // minutes. It has to be running as soon as requestUpdate() returns, before any reply from the
    // bus, so that a silent bus cannot hold a request open.
    QTimer *timer = requestTimer(&source);
    QVERIFY(timer);
    QVERIFY(timer->isSingleShot());
    source.requestUpdate(timeout);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), interval);
}

void tst_PositionControl::secondRequestIgnored()
{
    QVERIFY(standIn.setReplyNone(QStringLiteral("GetPosition")));
    QGeoPositionInfoSourceGeoclueMaster source;
    source.requestUpdate(5000);
    QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));
    // While the 5000 ms request is pending, this one is dropped whole: the timer keeps 5000
    // instead of being shortened to 2000, and neither a client nor a position is asked for again.
    source.requestUpdate(2000);
    QCOMPARE(requestTimer(&source)->interval(), 5000);
    QTest::qWait(50);
    QCOMPARE(standIn.callsTo(QStringLiteral("GetPosition")).size(), 1);
    QCOMPARE(standIn.callsTo(QStringLiteral("Create")).size(), 1);
}

void tst_PositionControl::getPositionErrorEndsInTimeout()
{
    QVERIFY(standIn.setReplyError(QStringLiteral("GetPosition"), QLatin1String(GeoclueNames::ErrorNotAvailable),
                                  QStringLiteral("no fix yet")));
    QVERIFY(standIn.setStartAnnouncements(false, 0));
    QGeoPositionInfoSourceGeoclueMaster source;
    QSignalSpy updates(&source, &QGeoPositionInfoSource::positionUpdated);
    PositionFailureSpy failures(&source);
    source.requestUpdate(1000);
    QVERIFY(standIn.waitForCall(QStringLiteral("GetPosition")));
    QCOMPARE(failures.timeouts.count(), 0);

    QVERIFY(failures.timeouts.wait(3000));
    QCOMPARE(failures.timeouts.count(), 1);
    QCOMPARE(updates.count(), 0);
    QVERIFY(standIn.waitForCall(QStringLiteral("RemoveReference"), 2));
}

void tst_PositionControl::singleRequestAnsweredReleases()
{
    QGeoPositionInfoSourceGeoclueMaster source;
    QSignalSpy updates(&source, &QGeoPositionInfoSource::positionUpdated);
    // With 0 the time-out is two minutes away, so it is the fix that ends the request within this
    // test.
    source.requestUpdate(0);
    QVERIFY(updates.wait(5000));
    QCOMPARE(updates.count(), 1);
    // The answer has to stop the timer; left running, it would later report a time-out for a
    // request that was answered.
    QVERIFY(!requestTimer(&source)->isActive());

    const QGeoPositionInfo fix = updates.first().first().value<QGeoPositionInfo>();
    QCOMPARE(fix.coordinate().latitude(), 48.8584);
    QCOMPARE(fix.coordinate().longitude(), 2.2945);

    // Nobody called startUpdates(), so the answered request was the last user of the client and
    // both references go.
    QVERIFY(standIn.waitForCall(QStringLiteral("RemoveReference"), 2));
    const QVector<StandInCall> removals = standIn.callsTo(QStringLiteral("RemoveReference"));
    QCOMPARE(StandIn::paths(StandIn::callsOf(removals, StandIn::providerService)), QStringList {StandIn::providerPath});
    QCOMPARE(StandIn::paths(StandIn::callsOf(removals, StandIn::masterService)), QStringList {StandIn::clientPath(0)});
}

void tst_PositionControl::emptyAnnouncementsTimeOutOnce()
{
    QVERIFY(standIn.setStartAnnouncements(true, -1));
    QGeoPositionInfoSourceGeoclueMaster source;
    PositionFailureSpy failures(&source);
    QSignalSpy updates(&source, &QGeoPositionInfoSource::positionUpdated);
    source.startUpdates();
    // Nobody named yet is the usual start: the outage is told once the first
    // fix is overdue, 3 s or the update interval.
    QTest::qWait(2000);
    QCOMPARE(failures.timeouts.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(failures.timeouts.count(), 1, EventWithin);

    QVERIFY(standIn.announce(StandIn::clientPath(0), QString(), QString(), QString(), QString()));
    QVERIFY(standIn.announce(StandIn::clientPath(0), QStringLiteral("n"), QString(), StandIn::providerService, QString()));
    QTest::qWait(100);
    QCOMPARE(failures.timeouts.count(), 1);

    // A fix re-arms it.
    QVERIFY(standIn.announce(StandIn::clientPath(0), QStringLiteral("StandIn"), QString(), StandIn::providerService, StandIn::providerPath));
    QVERIFY(updates.wait(3000));
    QVERIFY(standIn.announce(StandIn::clientPath(0), QString(), QString(), QString(), QString()));
    QTRY_COMPARE_WITH_TIMEOUT(failures.timeouts.count(), 2, EventWithin);
}

void tst_PositionControl::noMasterGivesUnknownSourceError()
{
    QVERIFY(standIn.setStartAnnouncements(false, 20));
    QVERIFY(standIn.removeService(QString(StandIn::masterService)));
    QGeoPositionInfoSourceGeoclueMaster source;
    PositionFailureSpy failures(&source);
    source.startUpdates();
    // Told when the bus answers, not during the call.
    QCOMPARE(failures.errors.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(failures.errors.count(), 1, EventWithin);
    QCOMPARE(source.error(), QGeoPositionInfoSource::UnknownSourceError);

    // Not retried by a second start; tried again by a request, after which
    // the error stays (Qt 5) or is gone (Qt 6).
    source.startUpdates();
    QTest::qWait(100);
    QCOMPARE(failures.errors.count(), 1);
    QVERIFY(standIn.addService(QString(StandIn::masterService)));
    source.requestUpdate(0);
    QVERIFY(standIn.waitForCall(QStringLiteral("PositionStart")));
    QCOMPARE(source.error(), PositionFailureSpy::errorAfterStart(QGeoPositionInfoSource::UnknownSourceError));
}

void tst_PositionControl::lastError_data()
{
    // Each row is a small script of steps with the name of the error expected at its end for
    // either Qt. Names are used because Qt 5 has no UpdateTimeoutError value to compile against.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("qt5");
    QTest::addColumn<QString>("qt6");

    const QString none = QStringLiteral("NoError");
    const QString timedOut = QStringLiteral("UpdateTimeoutError");
    const QString unknown = QStringLiteral("UnknownSourceError");
    QTest::newRow("a short request times out") << QStringList {QStringLiteral("request 500")} << none << timedOut;
    QTest::newRow("a request times out")
        << QStringList {QStringLiteral("silent provider"), QStringLiteral("request"), QStringLiteral("time-out")}
        << none << timedOut;
    QTest::newRow("start after a time-out")
        << QStringList {QStringLiteral("request 500"), QStringLiteral("start"), QStringLiteral("fix")} << none << none;
    // The second start finds updates already running and opens nothing, yet under Qt 6 it still
    // has to reset the error.
    QTest::newRow("second start after a time-out")
        << QStringList {QStringLiteral("no provider"), QStringLiteral("start"), QStringLiteral("time-out"),
                        QStringLiteral("start")}
        << none << none;
    QTest::newRow("request after an error")
        << QStringList {QStringLiteral("no master"), QStringLiteral("start"), QStringLiteral("error"),
                        QStringLiteral("master"), QStringLiteral("request"), QStringLiteral("fix")}
        << unknown << none;
    // "stop" is needed between the two starts: without it the second would count as already
    // running and the master would not be tried again.
    QTest::newRow("start after an error")
        << QStringList {QStringLiteral("no master"), QStringLiteral("start"), QStringLiteral("error"),
                        QStringLiteral("stop"), QStringLiteral("master"), QStringLiteral("start"),
                        QStringLiteral("fix")}
        << unknown << none;
    // The failed start leaves UnknownSourceError, then the short request times out during the
    // call. Qt 5 keeps the first error, Qt 6 has it replaced by UpdateTimeoutError.
    QTest::newRow("time-out after an error")
        << QStringList {QStringLiteral("no master"), QStringLiteral("start"), QStringLiteral("error"),
                        QStringLiteral("request 500")}
        << unknown << timedOut;
    QTest::newRow("error after a time-out")
        << QStringList {QStringLiteral("request 500"), QStringLiteral("odd methods"), QStringLiteral("start")}
        << unknown << unknown;
}

// error() after each sequence, as the Qt in use documents it: Qt 5's never
// resets and knows no time-out error; Qt 6's startUpdates() and
// requestUpdate() reset it and a time-out leaves UpdateTimeoutError.
void tst_PositionControl::lastError()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, qt5);
    QFETCH(QString, qt6);

    QVERIFY(standIn.setStartAnnouncements(false, 0));
    QGeoPositionInfoSourceGeoclueMaster source;
    PositionFailureSpy failures(&source);
    QSignalSpy updates(&source, &QGeoPositionInfoSource::positionUpdated);
    for (const QString &step : steps) {
        if (step == QLatin1String("no master"))
            QVERIFY(standIn.removeService(QString(StandIn::masterService)));
        else if (step == QLatin1String("master"))
            QVERIFY(standIn.addService(QString(StandIn::masterService)));
        else if (step == QLatin1String("silent provider"))
            QVERIFY(standIn.setReplyNone(QStringLiteral("GetPosition")));
        else if (step == QLatin1String("no provider"))
            QVERIFY(standIn.setStartAnnouncements(true, -1));
        else if (step == QLatin1String("odd methods"))
            source.setPreferredPositioningMethods(QGeoPositionInfoSource::PositioningMethods(0x00000001));
        else if (step == QLatin1String("start"))
            source.startUpdates();
        else if (step == QLatin1String("stop"))
            source.stopUpdates();
        else if (step == QLatin1String("request"))
            source.requestUpdate(1000);
        else if (step == QLatin1String("request 500"))
            source.requestUpdate(500);
        else if (step == QLatin1String("time-out"))
            QVERIFY(failures.timeouts.wait(5000));
        else if (step == QLatin1String("error"))
            QTRY_COMPARE_WITH_TIMEOUT(failures.errors.count(), 1, EventWithin);
        else if (step == QLatin1String("fix"))
            QVERIFY(updates.wait(3000));
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
    QCOMPARE(PositionFailureSpy::errorName(source.error()), QT_VERSION >= QT_VERSION_CHECK(6, 0, 0) ? qt6 : qt5);
}

// Runs the tests under a QCoreApplication, which gives the event loop that D-Bus and the timers
// need without a display. The class is defined in this source file, so its moc output has to be
// included below it.
QTEST_GUILESS_MAIN(tst_PositionControl)
#include "tst_positioncontrol.moc"
