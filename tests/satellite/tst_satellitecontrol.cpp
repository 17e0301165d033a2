// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "bussignalcatcher.h"
#include "qgeosatelliteinfosourcegeocluemaster.h"
#include "satellitereports.h"
#include "sourcerecorder.h"
#include "sourcetimers.h"
#include "standin.h"
#include "testwaits.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

namespace {

const QString satelliteChanged = QStringLiteral("SatelliteChanged");
const QString addReference = QStringLiteral("AddReference");
const QString removeReference = QStringLiteral("RemoveReference");
const QString otherProvider = QStringLiteral("org.freedesktop.Geoclue.Providers.Other");
const QString otherPath = QStringLiteral("/org/freedesktop/Geoclue/Providers/Other");

// The two satellites in the reports here. someReport() lists 5 as used, so a full delivery is r5
// and r12 in view and r5 alone in use; the shorter report, number 8, has r12 in view and an empty
// use list. The two differ so that a test can tell which report arrived.
const WireSatellite r5 {5, 45, 90, 38};
const WireSatellite r12 {12, 30, 180, 30};

QVariantList someReport()
{
    // The second and third arguments match the lengths of the two lists, 1 used and 2 in view, as
    // 0 and 1 do in the reports numbered 8. Keep them in step when a list changes.
    return report(7, 1, 2, {5}, {r5, r12});
}

// What the recorder holds after one delivered report: the view event first, then the use event.
// Event counts therefore go up by two for each report, and 4 events stand for two deliveries.
QStringList viewAndUse()
{
    return {QStringLiteral("view"), QStringLiteral("use")};
}

// (member, path) of the reference calls to one service, in the order it got
// them. The stand-in serves each name on a connection of its own, so only
// calls to the same name keep their order in its record.
QStringList referenceCalls(const QVector<StandInCall> &calls, const QString &service)
{
    QStringList result;
    for (const StandInCall &call : calls) {
        // Calls to the master and to the provider go into separate lists, so a test compares two
        // short sequences and relies on no order between them.
        if (call.service == service && (call.member == addReference || call.member == removeReference))
            result.append(call.member + QLatin1Char(' ') + call.path);
    }
    return result;
}

// Builds the same text as referenceCalls(), member, one space, path. The two are compared as
// strings, so a change to one format needs the same change in the other.
QString ref(const QString &member, const QString &path)
{
    return member + QLatin1Char(' ') + path;
}

} // namespace

class tst_SatelliteControl : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void constructionSendsNothing();
    void updateInterval_data();
    void updateInterval();
    void requirements_data();
    void requirements();
    void requestsBelowMinimumTimeOutAtOnce_data();
    void requestsBelowMinimumTimeOutAtOnce();
    void requestZeroTimesOutAndReleases();
    void getSatelliteErrorTimesOutAndReleases();
    void expiryWhileRunningEmptiesLists();
    void stopRightAfterStartIsSilent();

    void namedProviderDeliversWhileRunning();
    void reportAnswersRequestAndStartConnects();
    void emptyAnnouncementSubscribesBusWide_data();
    void emptyAnnouncementSubscribesBusWide();
    void secondEmptyAnnouncementIsAccessError();
    void namedAnnouncementRemovesSubscription();
    void oldProviderReleasedBeforeNewReferenced();
    void lastError_data();
    void lastError();

private:
    // The helpers sit outside the private slots, since Qt Test would otherwise treat them as
    // candidates for test functions.
    bool startBusWide(QGeoSatelliteInfoSourceGeoclueMaster &source, BusSignalCatcher &announcements);
    bool emitFromProvider(const QVariantList &values);
    QStringList releasedPaths();

    // Shared by all tests: started once in initTestCase() and reset in init(), so call counts,
    // changed replies and added services are not meant to outlive a test or a data row.
    StandIn standIn;
};

void tst_SatelliteControl::initTestCase()
{
    registerWireShapes();
    QVERIFY(standIn.start());
}

void tst_SatelliteControl::init()
{
    // Qt Test calls this before each test function and each data row. If the check fails, that row
    // is not run, so no test starts on the leftovers of another.
    QVERIFY(standIn.reset());
}

// Running with only the empty announcement handled: subscribed bus-wide.
bool tst_SatelliteControl::startBusWide(QGeoSatelliteInfoSourceGeoclueMaster &source,
                                        BusSignalCatcher &announcements)
{
    // The announcements are set before the start because the source triggers them by starting. The
    // -1 leaves out the named announcement that would otherwise follow the empty one, and so one
    // caught signal is enough below. The catcher has to be connected beforehand or it could miss
    // that signal.
    if (!announcements.connected || !standIn.setStartAnnouncements(true, -1))
        return false;
    source.startUpdates();
    return announcements.waitFor(1);
}

bool tst_SatelliteControl::emitFromProvider(const QVariantList &values)
{
    // Sent under the provider's own name and path, so it matches a source connected to the named
    // provider as well as one subscribed bus-wide.
    return standIn.emitSignal(StandIn::providerService, StandIn::providerPath, StandIn::satelliteInterface,
                              satelliteChanged, values);
}

// Sorted: provider and client are served on different connections.
QStringList tst_SatelliteControl::releasedPaths()
{
    // A path released twice appears twice, so comparing the whole list also shows that each
    // reference was given back exactly once.
    QStringList paths;
    for (const StandInCall &call : standIn.callsTo(removeReference))
        paths.append(call.path);
    paths.sort();
    return paths;
}

void tst_SatelliteControl::constructionSendsNothing()
{
    {
        // The inner block destroys the source before the calls are counted, so neither
        // construction nor destruction may send anything.
        QGeoSatelliteInfoSourceGeoclueMaster source;
        QCOMPARE(source.error(), QGeoSatelliteInfoSource::NoError);
        QCOMPARE(source.minimumUpdateInterval(), 1000);
        QTimer *timer = requestTimer(&source);
        QVERIFY(timer);
        QVERIFY(timer->isSingleShot());
        QVERIFY(!timer->isActive());
        // Runs the event loop for a moment, so that work queued by the constructor would also show
        // up in the record.
        QTest::qWait(50);
    }
    QCOMPARE(standIn.calls().size(), 0);
}

// Everything below the 1000 ms minimum is raised to it, negative values included, except 0, which
// is kept as it is: 500 and -5 both become 1000, while 0 stays 0.
void tst_SatelliteControl::updateInterval_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("stored");

    QTest::newRow("500") << 500 << 1000;
    QTest::newRow("-5") << -5 << 1000;
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1000") << 1000 << 1000;
    QTest::newRow("1500") << 1500 << 1500;
}

// Stored only: a running timer keeps its period.
void tst_SatelliteControl::updateInterval()
{
    QFETCH(int, requested);
    QFETCH(int, stored);

    QGeoSatelliteInfoSourceGeoclueMaster source;
    source.setUpdateInterval(3000);
    source.startUpdates();
    QTimer *timer = updateTimer(&source);
    // The timer runs for one and a half times the interval: 3000 gives 4500.
    QCOMPARE(timer->interval(), 4500);

    source.setUpdateInterval(requested);
    QCOMPARE(source.updateInterval(), stored);
    QVERIFY(timer->isActive());
    // No row could give 4500 if the period were worked out again, as even 1500 would make 2250 by
    // the same factor. An unchanged 4500 therefore shows that the running timer was left alone.
    QCOMPARE(timer->interval(), 4500);
}

void tst_SatelliteControl::requirements_data()
{
    QTest::addColumn<bool>("single");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("interval");

    // Before its first report a provider may still be starting: 3 s at least.
    QTest::newRow("startUpdates") << false << 0 << 3000;
    // A time-out of 0 asks for the default, which here is the 1000 ms minimum; other accepted
    // values are used unchanged. The 3 s floor of startUpdates() does not apply to requests.
    QTest::newRow("requestUpdate(0)") << true << 0 << 1000;
    QTest::newRow("requestUpdate(1000)") << true << 1000 << 1000;
    QTest::newRow("requestUpdate(4000)") << true << 4000 << 4000;
}

void tst_SatelliteControl::requirements()
{
    QFETCH(bool, single);
    QFETCH(int, timeout);
    QFETCH(int, interval);

    // Left unanswered, the call cannot end the request, so no releases get into the call list
    // compared below.
    QVERIFY(standIn.setReplyNone(QStringLiteral("GetSatellite")));
    QGeoSatelliteInfoSourceGeoclueMaster source;
    if (single)
        source.requestUpdate(timeout);
    else
        source.startUpdates();
    QTimer *timer = single ? requestTimer(&source) : updateTimer(&source);
    // Checked before the event loop has run again, so the timer must be started inside the call
    // itself and not when the first bus reply arrives.
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), interval);
    // The first reference is for the client, the second for the provider, so two of them mean that
    // the named provider has been taken up.
    QVERIFY(standIn.waitForCall(addReference, 2));
    QVERIFY(standIn.waitForCall(QStringLiteral("GetStatus")));

    // A pending request asks the provider as soon as it is named; the
    // provider is asked for its status behind the reference.
    QStringList expected {QStringLiteral("Create"), addReference, QStringLiteral("SetRequirements"),
                          QStringLiteral("PositionStart"), addReference, QStringLiteral("GetStatus")};
    // Updates alone wait for the provider's signal; a request also calls GetSatellite, so the
    // expected list is one call longer and that call has to be awaited before the record is read.
    if (single) {
        expected.append(QStringLiteral("GetSatellite"));
        QVERIFY(standIn.waitForCall(QStringLiteral("GetSatellite")));
    }
    const QVector<StandInCall> calls = standIn.calls();
    QCOMPARE(StandIn::members(calls), expected);
    // Index 2 is SetRequirements and index 4 the second AddReference, so these positions depend on
    // the list compared just before. The extra parentheses keep the commas of the braces from
    // being taken as separate macro arguments.
    QCOMPARE(calls.at(2).args, (QJsonArray {6, 0, true, 4}));
    QCOMPARE(calls.at(4).service, StandIn::providerService);
    QCOMPARE(calls.at(4).path, StandIn::providerPath);
    QCOMPARE(source.error(), QGeoSatelliteInfoSource::NoError);
}

// Both rows are below 1000 and are refused; 0 is missing because it means the default and starts a
// real request.
void tst_SatelliteControl::requestsBelowMinimumTimeOutAtOnce_data()
{
    QTest::addColumn<int>("timeout");
    QTest::newRow("999") << 999;
    QTest::newRow("-1") << -1;
}

void tst_SatelliteControl::requestsBelowMinimumTimeOutAtOnce()
{
    QFETCH(int, timeout);

    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    source.requestUpdate(timeout);
    // No event loop runs between the request and this check, so the time-out must be emitted from
    // within requestUpdate().
    QCOMPARE(recorder.events, QStringList {QStringLiteral("timeout")});
    QVERIFY(!requestTimer(&source)->isActive());
    // Gives a late bus call or a second time-out the chance to appear before both are ruled out.
    QTest::qWait(100);
    QCOMPARE(standIn.calls().size(), 0);
    QCOMPARE(recorder.events.size(), 1);
}

void tst_SatelliteControl::requestZeroTimesOutAndReleases()
{
    // As the GPS provider does: "GetSatellite" is never answered.
    QVERIFY(standIn.setReplyNone(QStringLiteral("GetSatellite")));
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    QElapsedTimer clock;
    // Started ahead of the request, so the measured time covers the whole wait.
    clock.start();
    source.requestUpdate(0);
    QCOMPARE(requestTimer(&source)->interval(), 1000);
    // Both references must be held before the time-out, or the releases checked at the end would
    // prove nothing.
    QVERIFY(standIn.waitForCall(addReference, 2));
    QCOMPARE(recorder.events, QStringList());

    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, QStringList {QStringLiteral("timeout")}, 3000);
    QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(standIn.waitForCall(removeReference, 2));
    const QVector<StandInCall> calls = standIn.calls();
    // Compared per service, where the order is reliable: one AddReference, then one
    // RemoveReference, on the same path. The client's reference goes to the master's service, the
    // provider's to its own.
    QCOMPARE(referenceCalls(calls, StandIn::providerService),
             (QStringList {ref(addReference, StandIn::providerPath), ref(removeReference, StandIn::providerPath)}));
    QCOMPARE(referenceCalls(calls, StandIn::masterService),
             (QStringList {ref(addReference, StandIn::clientPath(0)), ref(removeReference, StandIn::clientPath(0))}));
    // One question for the whole request; it is not repeated while the answer is missing.
    QCOMPARE(standIn.callsTo(QStringLiteral("GetSatellite")).size(), 1);
}

void tst_SatelliteControl::getSatelliteErrorTimesOutAndReleases()
{
    QVERIFY(standIn.setReplyError(QStringLiteral("GetSatellite"), QLatin1String(GeoclueNames::ErrorNotAvailable),
                                  QStringLiteral("no fix yet")));
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);

    // Updates that start and stop while the request waits leave it to its end.
    source.requestUpdate(2000);
    // Request and updates share the same client and provider references, so the stop below may end
    // the updates but must not give back what the request still needs.
    source.startUpdates();
    QVERIFY(standIn.waitForCall(QStringLiteral("GetSatellite")));
    source.stopUpdates();
    // The error answer changes nothing, and the stop left both in place.
    QTest::qWait(100);
    QCOMPARE(recorder.events, QStringList());
    // The stop alone would release both, as stopRightAfterStartIsSilent() shows; here the waiting
    // request holds them until its 2000 ms are over.
    QCOMPARE(standIn.callsTo(removeReference).size(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, QStringList {QStringLiteral("timeout")}, 3000);
    QVERIFY(standIn.waitForCall(removeReference, 2));
    QCOMPARE(releasedPaths(), (QStringList {StandIn::clientPath(0), StandIn::providerPath}));
}

void tst_SatelliteControl::expiryWhileRunningEmptiesLists()
{
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    // By the factor of one and a half this gives a 3000 ms timer, well inside the 5000 ms allowed
    // for the expiry below.
    source.setUpdateInterval(2000);
    source.startUpdates();
    QVERIFY(standIn.waitForCall(addReference, 2));
    QVERIFY(emitFromProvider(someReport()));
    // A full report has to come first, so that the empty lists later are a change from known
    // content.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, viewAndUse(), EventWithin);
    QVERIFY(!recorder.inView.first().isEmpty());
    QVERIFY(!recorder.inUse.first().isEmpty());

    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 4, 5000);
    // Expiry is told through the same two signals with empty lists. The exact comparison also
    // rules out a time-out or error event, because updates, unlike a request, do not end when
    // reports stay away.
    QCOMPARE(recorder.events, viewAndUse() + viewAndUse());
    QCOMPARE(recorder.inView.last(), QList<QGeoSatelliteInfo>());
    QCOMPARE(recorder.inUse.last(), QList<QGeoSatelliteInfo>());
    QVERIFY(!updateTimer(&source)->isActive());

    // Provider and client stay, and the timer is not started again.
    QTest::qWait(200);
    // Expiry ends neither the updates nor the hold on the provider: a later report can still
    // arrive, and stopUpdates() is what gives the references back.
    QCOMPARE(recorder.events.size(), 4);
    QCOMPARE(standIn.callsTo(removeReference).size(), 0);
    QCOMPARE(source.error(), QGeoSatelliteInfoSource::NoError);
}

// Stopped is stopped: no time-out or empty lists later, and whatever was
// taken on the way is given back at once.
void tst_SatelliteControl::stopRightAfterStartIsSilent()
{
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    source.startUpdates();
    // Waits until client and provider are both taken; stopping earlier would leave fewer
    // references to give back and the count of two below would not be reached.
    QVERIFY(standIn.waitForCall(addReference, 2));
    source.stopUpdates();
    QVERIFY(!updateTimer(&source)->isActive());
    QVERIFY(standIn.waitForCall(removeReference, 2, 1000));
    QCOMPARE(releasedPaths(), (QStringList {StandIn::clientPath(0), StandIn::providerPath}));

    // Longer than any wait of the source.
    QTest::qWait(3500);
    QCOMPARE(recorder.events, QStringList());

    // And it starts again: reports reach it.
    source.startUpdates();
    // The record still holds the two references of the first start, so four in all means that the
    // second start has taken its own two.
    QVERIFY(standIn.waitForCall(addReference, 4));
    QVERIFY(emitFromProvider(someReport()));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, viewAndUse(), EventWithin);
}

// The provider's own signal reaches the source while it runs, and no longer
// once it stops.
void tst_SatelliteControl::namedProviderDeliversWhileRunning()
{
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    // A second listener for the same signal. Its count proves that a report did pass over the bus,
    // which gives meaning to the recorder staying silent after the stop.
    BusSignalCatcher reports(StandIn::satelliteInterface, satelliteChanged);
    QVERIFY(reports.connected);
    // Long enough that no expiry adds empty lists to the counted events.
    source.setUpdateInterval(10000);
    source.startUpdates();
    QVERIFY(standIn.waitForCall(addReference, 2));

    QVERIFY(emitFromProvider(someReport()));
    QVERIFY(emitFromProvider(report(8, 0, 1, {}, {r12})));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 4, EventWithin);
    // The two reports differ, so checking them by index shows the order of delivery and that the
    // second replaces the first: satellite 5 is gone from both lists.
    QCOMPARE(recorder.inView.at(0), satellites({r5, r12}));
    QCOMPARE(recorder.inUse.at(0), satellites({r5}));
    QCOMPARE(recorder.inView.at(1), satellites({r12}));
    QCOMPARE(recorder.inUse.at(1), QList<QGeoSatelliteInfo>());

    source.stopUpdates();
    QVERIFY(emitFromProvider(someReport()));
    // Two reports while running and one after the stop make three on the bus, yet the recorder
    // stays at the four events of the first two.
    QVERIFY(reports.waitFor(3));
    QCOMPARE(recorder.events.size(), 4);
}

// A report that comes while a request waits answers it, once; starting
// afterwards connects the provider that was named for the request.
void tst_SatelliteControl::reportAnswersRequestAndStartConnects()
{
    // With GetSatellite silent, the provider's signal is the one thing that can answer the
    // request.
    QVERIFY(standIn.setReplyNone(QStringLiteral("GetSatellite")));
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    source.setUpdateInterval(5000);
    source.requestUpdate(5000);
    QVERIFY(standIn.waitForCall(QStringLiteral("GetSatellite")));

    QVERIFY(emitFromProvider(someReport()));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, viewAndUse(), EventWithin);
    QCOMPARE(recorder.inView.first(), satellites({r5, r12}));
    // Nothing else was running, so answering the request gives back client and provider at once,
    // and the second half begins without any reference.
    QVERIFY(standIn.waitForCall(removeReference, 2));

    source.requestUpdate(5000);
    source.startUpdates();
    // The count includes the call of the first request. It also shows that the provider has been
    // named again before reports are sent.
    QVERIFY(standIn.waitForCall(QStringLiteral("GetSatellite"), 2));
    QVERIFY(emitFromProvider(someReport()));
    QVERIFY(emitFromProvider(report(8, 0, 1, {}, {r12})));
    // Three pairs for three reports: one for the first request, two after the start. The report
    // that answers the second request while updates run is delivered once, not once for each
    // purpose.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, viewAndUse() + viewAndUse() + viewAndUse(), EventWithin);
    // This report came after the request had been answered, so it can have arrived through the
    // running updates alone.
    QCOMPARE(recorder.inView.last(), satellites({r12}));
    // A success is no time-out later on.
    QTest::qWait(5500);
    QCOMPARE(recorder.count(QStringLiteral("timeout")), 0);
}

// With no provider named, the source takes the signal from whoever sends it. The rows vary sender
// and path to show that neither is used as a filter.
void tst_SatelliteControl::emptyAnnouncementSubscribesBusWide_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("path");

    QTest::newRow("sender without a name") << QString() << QStringLiteral("/any/path");
    QTest::newRow("the provider's name and path") << StandIn::providerService << StandIn::providerPath;
    QTest::newRow("the master, another path") << StandIn::masterService << QStringLiteral("/");
}

void tst_SatelliteControl::emptyAnnouncementSubscribesBusWide()
{
    QFETCH(QString, from);
    QFETCH(QString, path);

    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    source.setUpdateInterval(10000);
    // Created before the start inside startBusWide(), so the first announcement is not missed.
    BusSignalCatcher announcements(StandIn::masterClientInterface,
                                   QStringLiteral("PositionProviderChanged"));
    QVERIFY(startBusWide(source, announcements));

    QVERIFY(standIn.emitSignal(from, path, StandIn::satelliteInterface, satelliteChanged, someReport()));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, viewAndUse(), EventWithin);
    QCOMPARE(recorder.inView.first(), satellites({r5, r12}));
    QCOMPARE(recorder.inUse.first(), satellites({r5}));
    QCOMPARE(source.error(), QGeoSatelliteInfoSource::NoError);
    // No named provider: nothing but the client was referenced.
    QCOMPARE(standIn.callsTo(addReference).size(), 1);
}

void tst_SatelliteControl::secondEmptyAnnouncementIsAccessError()
{
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    source.setUpdateInterval(10000);
    BusSignalCatcher announcements(StandIn::masterClientInterface,
                                   QStringLiteral("PositionProviderChanged"));
    QVERIFY(startBusWide(source, announcements));
    // The first empty announcement is an ordinary state and raises nothing; it is the repeat, with
    // the subscription already in place, that counts as an error.
    QCOMPARE(recorder.events, QStringList());

    QVERIFY(standIn.announce(StandIn::clientPath(0), QString(), QString(), QString(), QString()));
    // One announcement from the start and the one sent here.
    QVERIFY(announcements.waitFor(2));
    QCOMPARE(recorder.events, QStringList {QStringLiteral("error")});
    QCOMPARE(recorder.errors, QList<QGeoSatelliteInfoSource::Error> {QGeoSatelliteInfoSource::AccessError});
    QCOMPARE(source.error(), QGeoSatelliteInfoSource::AccessError);

    // The subscription stays.
    QVERIFY(standIn.emitSignal(QString(), QStringLiteral("/any/path"), StandIn::satelliteInterface, satelliteChanged,
                               someReport()));
    // One error event plus the view and use of the report. The error neither ends the updates nor
    // drops the subscription, so mid(1) leaves an ordinary delivery.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 3, EventWithin);
    QCOMPARE(recorder.events.mid(1), viewAndUse());
    QCOMPARE(recorder.inView.first(), satellites({r5, r12}));
}

void tst_SatelliteControl::namedAnnouncementRemovesSubscription()
{
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    BusSignalCatcher reports(StandIn::satelliteInterface, satelliteChanged);
    QVERIFY(reports.connected);
    source.setUpdateInterval(10000);
    // Empty first, the named provider 20 ms later.
    source.startUpdates();
    // The second reference goes to the named provider, so by now its announcement has been handled
    // and the bus-wide subscription should be gone.
    QVERIFY(standIn.waitForCall(addReference, 2));

    // Two reports that a bus-wide subscription would accept: the first has a foreign path, the
    // second the provider's path but not its name. Both must be dropped, so sender and path are
    // each part of the match.
    QVERIFY(standIn.emitSignal(QString(), QStringLiteral("/any/path"), StandIn::satelliteInterface, satelliteChanged,
                               someReport()));
    QVERIFY(standIn.emitSignal(QString(), StandIn::providerPath, StandIn::satelliteInterface, satelliteChanged,
                               someReport()));
    // Both reports have passed over the bus, so the empty record means that they were ignored, not
    // that they are still on their way.
    QVERIFY(reports.waitFor(2));
    QCOMPARE(recorder.events, QStringList());

    // With the right name and path the report arrives, and as exactly one pair: a subscription
    // left beside the new connection could deliver it twice.
    QVERIFY(emitFromProvider(someReport()));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, viewAndUse(), EventWithin);
    QCOMPARE(recorder.inView.first(), satellites({r5, r12}));
    QCOMPARE(source.error(), QGeoSatelliteInfoSource::NoError);
}

// Each announcement releases the provider first, even when it names the same one.
void tst_SatelliteControl::oldProviderReleasedBeforeNewReferenced()
{
    // The second provider needs its name on the bus before it is announced, so that reference
    // calls to it can be received.
    QVERIFY(standIn.addService(otherProvider));
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    BusSignalCatcher announcements(StandIn::masterClientInterface,
                                   QStringLiteral("PositionProviderChanged"));
    QVERIFY(announcements.connected);
    source.startUpdates();
    QVERIFY(standIn.waitForCall(addReference, 2));
    QVERIFY(announcements.waitFor(2));
    // The start has caused two announcements, one empty and one named, and taken two references.
    // Clearing the record now makes it begin with the first provider already held.
    QVERIFY(standIn.clearCalls());

    const QString client = StandIn::clientPath(0);
    const QString standInService = StandIn::providerService;
    const QString standInPath = StandIn::providerPath;
    // Four changes in quick succession: the same provider again, another path on the same service,
    // another service, and none at all. How many of them the source gets to reference depends on
    // timing, so the checks below use relations between counts, not fixed lists.
    QVERIFY(standIn.announce(client, QStringLiteral("StandIn"), QString(), standInService, standInPath));
    QVERIFY(standIn.announce(client, QStringLiteral("Elsewhere"), QString(), standInService, otherPath));
    QVERIFY(standIn.announce(client, QStringLiteral("Other"), QString(), otherProvider, otherPath));
    QVERIFY(standIn.announce(client, QString(), QString(), QString(), QString()));
    // Two announcements from the start and four from here.
    QVERIFY(announcements.waitFor(6));
    QVERIFY(standIn.waitForCall(removeReference, 1));

    // The first provider is given back; a provider replaced before it was
    // reached is never taken; each one taken is given back before the next.
    QTRY_COMPARE_WITH_TIMEOUT(standIn.heldReferences(standInService) + standIn.heldReferences(otherProvider), 0, EventWithin);
    const QVector<StandInCall> calls = standIn.calls();
    const QStringList first = referenceCalls(calls, standInService);
    QCOMPARE(first.first(), ref(removeReference, standInPath));
    // The release of the first provider is one call, and each later AddReference must have its
    // RemoveReference, hence 1 plus 2 for each add. If only the same provider was taken again, the
    // list is Remove, Add, Remove: 1 + 2 * 1 = 3. If none was reached in time it is 1.
    QCOMPARE(first.count(), 1 + 2 * first.mid(1).count(ref(addReference, standInPath))
                                + 2 * first.count(ref(addReference, otherPath)));
    // Nothing was held here at first, so adds and removes must simply be equal, and 0 on both
    // sides is allowed.
    QCOMPARE(referenceCalls(calls, otherProvider).count(ref(addReference, otherPath)),
             referenceCalls(calls, otherProvider).count(ref(removeReference, otherPath)));
    for (const StandInCall &call : calls)
        QCOMPARE(call.interface, StandIn::geoclueInterface);
    // The empty announcement after a named one is no error: it subscribes.
    QCOMPARE(recorder.errors, QList<QGeoSatelliteInfoSource::Error>());
}

// A row is a list of step words carried out by lastError(), followed by the error expected after
// the last step under Qt 5 and under Qt 6. The error is read right after that step, so a closing
// request of 1000 ms is seen before it can time out.
void tst_SatelliteControl::lastError_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("qt5");
    QTest::addColumn<QString>("qt6");

    const QString none = QStringLiteral("NoError");
    const QString timedOut = QStringLiteral("UpdateTimeoutError");
    const QString unknown = QStringLiteral("UnknownSourceError");
    // 500 is below the minimum, so the time-out comes inside the call, and rows with this step
    // need neither a provider nor a waiting step.
    QTest::newRow("a short request times out") << QStringList {QStringLiteral("request 500")} << none << timedOut;
    QTest::newRow("a request times out")
        << QStringList {QStringLiteral("silent provider"), QStringLiteral("request"), QStringLiteral("time-out")}
        << none << timedOut;
    QTest::newRow("start after a time-out")
        << QStringList {QStringLiteral("request 500"), QStringLiteral("start")} << none << none;
    QTest::newRow("request after an error")
        << QStringList {QStringLiteral("no master"), QStringLiteral("start"), QStringLiteral("error"),
                        QStringLiteral("master"), QStringLiteral("request")}
        << unknown << none;
    // Unlike the row before, this one stops first, so that the second start is a fresh one and not
    // a call on a source already running.
    QTest::newRow("start after an error")
        << QStringList {QStringLiteral("no master"), QStringLiteral("start"), QStringLiteral("error"),
                        QStringLiteral("stop"), QStringLiteral("master"), QStringLiteral("start")}
        << unknown << none;
    QTest::newRow("time-out after an error")
        << QStringList {QStringLiteral("no master"), QStringLiteral("start"), QStringLiteral("error"),
                        QStringLiteral("request 500")}
        << unknown << timedOut;
    QTest::newRow("error after a time-out")
        << QStringList {QStringLiteral("request 500"), QStringLiteral("no master"), QStringLiteral("start"),
                        QStringLiteral("error")}
        << unknown << unknown;
}

// error() after each sequence, as the Qt in use documents it: Qt 5's never
// resets and knows no time-out error; Qt 6's startUpdates() and
// requestUpdate() reset it and a time-out leaves UpdateTimeoutError.
void tst_SatelliteControl::lastError()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, qt5);
    QFETCH(QString, qt6);

    QGeoSatelliteInfoSourceGeoclueMaster source;
    SatelliteFailureSpy failures(&source);
    // Steps follow one another directly; those that wait do so themselves. The error step compares
    // the total with 1, so a sequence can contain one error at most. An unknown word fails the
    // test, so a misspelt step cannot pass unnoticed.
    for (const QString &step : steps) {
        if (step == QLatin1String("no master"))
            QVERIFY(standIn.removeService(StandIn::masterService));
        else if (step == QLatin1String("master"))
            QVERIFY(standIn.addService(StandIn::masterService));
        else if (step == QLatin1String("start"))
            source.startUpdates();
        else if (step == QLatin1String("stop"))
            source.stopUpdates();
        else if (step == QLatin1String("request"))
            source.requestUpdate(1000);
        else if (step == QLatin1String("request 500"))
            source.requestUpdate(500);
        else if (step == QLatin1String("silent provider"))
            QVERIFY(standIn.setReplyNone(QStringLiteral("GetSatellite")));
        else if (step == QLatin1String("time-out"))
            QVERIFY(failures.timeouts.wait(5000));
        else if (step == QLatin1String("error"))
            QTRY_COMPARE_WITH_TIMEOUT(failures.errors.count(), 1, EventWithin);
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
    // Compared by name, so a failure prints readable text and the table can mention
    // UpdateTimeoutError under Qt 5, where the enumerator does not exist.
    QCOMPARE(SatelliteFailureSpy::errorName(source.error()), QT_VERSION >= QT_VERSION_CHECK(6, 0, 0) ? qt6 : qt5);
}

// Creates a QCoreApplication, whose event loop is enough for bus signals and timers, so the test
// runs without a display.
QTEST_GUILESS_MAIN(tst_SatelliteControl)
#include "tst_satellitecontrol.moc"
