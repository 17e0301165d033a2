// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "bussignalcatcher.h"
#include "messagelog.h"
#include "qgeosatelliteinfosourcegeocluemaster.h"
#include "qtpositioningcompat.h"
#include "satellitereports.h"
#include "sourcerecorder.h"
#include "sourcetimers.h"
#include "standin.h"
#include "testshapes.h"
#include "testwaits.h"

#include <QtDBus/QDBusVariant>
#include <QtTest/QtTest>

namespace {

// The emitted signal and the catchers that wait for it share this spelling, so a catcher cannot
// miss a report because of a typing slip on one side.
const QString satelliteChanged = QStringLiteral("SatelliteChanged");
// Bus-wide reports are sent from this path and must still be published, so that subscription may
// not depend on where the object lives.
const QString elsewhere = QStringLiteral("/somewhere/else");

// How a report reaches the source.
enum Route { Typed, BusWide, Reply };

// Fields are in wire order, a(iiii): PRN, elevation, azimuth, signal strength. Their values all
// differ within a record, so a swapped field shows up in a comparison.
const WireSatellite r5 {5, 45, 90, 38};
const WireSatellite r12 {12, 30, 180, 30};
const WireSatellite r20 {20, 10, 270, 20};

} // namespace

// Lets a Route be stored in a test data column and fetched again. The macro has to be used at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Route)

class tst_SatelliteReports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void publishedThroughEachRoute_data();
    void publishedThroughEachRoute();
    void repeatedReportsPublishedEachTime();
    void namedProviderSpeaksOnlyForItself();
    void reportsBeforeTheReferenceAnswer();
    void largeLists_data();
    void largeLists();

    void notAReportIgnored_data();
    void notAReportIgnored();
    void plainIntPrnsReadAsEmpty();
    void recordsOfOtherTypesSkipped_data();
    void recordsOfOtherTypesSkipped();

private:
    // The helpers return bool instead of using QVERIFY themselves: that macro only returns from
    // the function it stands in, so a failure here would not stop the test. Callers must check the
    // result.
    bool prepare(Route route, QGeoSatelliteInfoSourceGeoclueMaster &source, SourceRecorder &recorder);
    bool deliver(Route route, QGeoSatelliteInfoSourceGeoclueMaster &source, const QVariantList &values);
    bool prepareBusWide(QGeoSatelliteInfoSourceGeoclueMaster &source);

    // Shared by all tests: started once, then reset before each data row, so a reply, delay or
    // announcement set by one row does not carry over to the next.
    StandIn standIn;
};

void tst_SatelliteReports::initTestCase()
{
    // Qt Test runs initTestCase() before the first _data function. That order matters because
    // recordsOfOtherTypesSkipped_data() already marshals custom structs while it builds its rows.
    registerTestShapes();
    QVERIFY(standIn.start());
}

// Qt Test calls this before every data row, not just once per test function.
void tst_SatelliteReports::init()
{
    QVERIFY(standIn.reset());
}

// Only the empty announcement: the source subscribes bus-wide and keeps it.
bool tst_SatelliteReports::prepareBusWide(QGeoSatelliteInfoSourceGeoclueMaster &source)
{
    // The catcher has to listen before startUpdates(), or the announcement could pass unseen and
    // the wait below would run out.
    BusSignalCatcher announcements(StandIn::masterClientInterface,
                                   QStringLiteral("PositionProviderChanged"));
    if (!announcements.connected || !standIn.setStartAnnouncements(true, -1))
        return false;
    source.startUpdates();
    // Waiting here keeps the caller from emitting a report ahead of the announcement that makes
    // the source subscribe.
    return announcements.waitFor(1);
}

// Leaves the source where the route's next report is published: running with
// the named provider connected; running with only the bus-wide subscription;
// or idle, for a request that asks the named provider.
bool tst_SatelliteReports::prepare(Route route, QGeoSatelliteInfoSourceGeoclueMaster &source,
                                   SourceRecorder &recorder)
{
    switch (route) {
    case Typed:
        // Deliberately not an interval that the rows of publishedThroughEachRoute() set later:
        // 8000 would give a timer of 12000, while those rows expect 1500 or 3750, so the timer
        // must have been restarted by the report.
        source.setUpdateInterval(8000);
        source.startUpdates();
        // Client and provider; the provider's signal is connected by then.
        return standIn.waitForCall(QStringLiteral("AddReference"), 2);
    case BusWide:
        source.setUpdateInterval(8000);
        return prepareBusWide(source);
    // Nothing to start: the request made in deliver() is what brings the source into contact with
    // the provider.
    case Reply:
        Q_UNUSED(recorder);
        return true;
    }
    return false;
}

// True means that the report was sent, or that the request for it went out with the right timeout.
// It does not mean that the source has published anything, so callers still wait on their
// recorder.
bool tst_SatelliteReports::deliver(Route route, QGeoSatelliteInfoSourceGeoclueMaster &source,
                                   const QVariantList &values)
{
    switch (route) {
    case Typed:
        return standIn.emitSignal(StandIn::providerService, StandIn::providerPath, StandIn::satelliteInterface,
                                  satelliteChanged, values);
    case BusWide:
        return standIn.emitSignal(QString(), elsewhere, StandIn::satelliteInterface, satelliteChanged, values);
    case Reply: {
        // The answer must be in place before the request is made, since the provider may be asked
        // as soon as the event loop runs.
        if (!standIn.setReply(QStringLiteral("GetSatellite"), values))
            return false;
        source.requestUpdate(8000);
        QTimer *timer = requestTimer(&source);
        // The timer is checked before waiting for the call, because the answer stops it and could
        // be handled during the wait. The timeout is used as given, 8000, without the half
        // interval of slack that running updates get.
        return timer && timer->isActive() && timer->interval() == 8000
            && standIn.waitForCall(QStringLiteral("GetSatellite"));
    }
    }
    return false;
}

void tst_SatelliteReports::publishedThroughEachRoute_data()
{
    QTest::addColumn<Route>("route");
    QTest::addColumn<int>("interval");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<Records>("inView");
    QTest::addColumn<Records>("inUse");
    QTest::addColumn<QStringList>("warnings");

    // Shares PRN 12 with r12 but differs in the other fields. In-use satellites are the records
    // whose PRN is listed: one 12 selects both r12 and r12b, while 12 listed twice with a single
    // record still yields one satellite.
    const WireSatellite r12b {12, 60, 0, 44};
    // Arguments of report() are timestamp, used count, visible count, used PRNs and records. The
    // lists decide what is published; a count that disagrees only causes a warning, which names
    // the number found and then the number announced. With 3 and 5 announced for two used and
    // three visible satellites, the warnings are (3, 5) for the view and (2, 3) for use.
    const struct {
        const char *name;
        int interval;
        QVariantList values;
        Records inView;
        Records inUse;
        QStringList warnings;
    } examples[] = {
        {"in view 5 12 20, in use 5 12", 0, report(1000, 2, 3, {5, 12}, {r5, r12, r20}), {r5, r12, r20}, {r5, r12}, {}},
        {"PRN used twice", 2500, report(1001, 1, 1, {12, 12}, {r12}), {r12}, {r12}, {}},
        {"same number in two records", 0, report(1002, 2, 2, {12}, {r12, r12b}), {r12, r12b}, {r12, r12b}, {}},
        {"used PRN without record", 2500, report(1003, 1, 1, {7}, {r5}), {r5}, {}, {inUseWarning(0, 1)}},
        {"both counts wrong", 0, report(1004, 3, 5, {5, 12}, {r5, r12, r20}), {r5, r12, r20}, {r5, r12},
         {inViewWarning(3, 5), inUseWarning(2, 3)}},
        {"empty report", 2500, report(1005, 0, 0, {}, {}), {}, {}, {}},
    };
    const struct {
        const char *name;
        Route route;
    } routes[] = {{"typed signal", Typed}, {"bus-wide", BusWide}, {"GetSatellite reply", Reply}};

    // Three routes times six examples make 18 rows: the same values must give the same result
    // however they arrive.
    for (const auto &route : routes) {
        for (const auto &example : examples) {
            QTest::addRow("%s: %s", route.name, example.name)
                << route.route << example.interval << example.values << example.inView << example.inUse
                << example.warnings;
        }
    }
}

void tst_SatelliteReports::publishedThroughEachRoute()
{
    QFETCH(Route, route);
    QFETCH(int, interval);
    QFETCH(QVariantList, values);
    QFETCH(Records, inView);
    QFETCH(Records, inUse);
    QFETCH(QStringList, warnings);

    QGeoSatelliteInfoSourceGeoclueMaster source;
    // Attached before prepare(), so that anything published too early is recorded and fails the
    // check for an empty list below.
    SourceRecorder recorder(&source);
    QVERIFY(prepare(route, source, recorder));
    QVERIFY(recorder.events.isEmpty());
    // Set after the source was started: a running timer keeps its old interval, and the row's
    // value takes effect when the report restarts it.
    source.setUpdateInterval(interval);

    // Created only now, so that messages logged during preparation do not count as warnings about
    // the report.
    MessageLog log;
    QVERIFY(deliver(route, source, values));
    // The order is part of the check: satellites in view are announced before those in use, also
    // when both lists are empty.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, (QStringList {QStringLiteral("view"), QStringLiteral("use")}), EventWithin);
    QCOMPARE(recorder.inView.first(), satellites(inView));
    QCOMPARE(recorder.inUse.first(), satellites(inUse));
    // Compares the whole list, so a row without expected warnings also demands silence, and the
    // view warning has to come before the one about use.
    QCOMPARE(log.texts(QtWarningMsg, QStringLiteral("default")), warnings);

    // Running updates wait for the next report; an answered request is over.
    if (route == Reply) {
        QVERIFY(!requestTimer(&source)->isActive());
        // A single request must not set periodic updates going.
        QVERIFY(!updateTimer(&source)->isActive());
    } else {
        QTimer *timer = updateTimer(&source);
        QVERIFY(timer->isActive());
        // Half an interval of slack for a report that comes a little late.
        const int period = qMax(interval, 1000);
        // Intervals below 1000 count as 1000: a row with 0 expects 1000 + 500 = 1500, and one with
        // 2500 expects 2500 + 1250 = 3750.
        QCOMPARE(timer->interval(), period + period / 2);
    }
    // Wrong counts and PRNs without a record are worth a warning, but they do not put the source
    // in an error state.
    QCOMPARE(source.error(), QGeoSatelliteInfoSource::NoError);
}

// Nothing is compared with the last report, and the timestamp is not kept.
void tst_SatelliteReports::repeatedReportsPublishedEachTime()
{
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    QVERIFY(prepareBusWide(source));

    // The two reports differ only in their timestamp, so a source that dropped unchanged
    // satellites would stop at two events instead of four.
    QVERIFY(deliver(BusWide, source, report(1000, 1, 2, {5}, {r5, r12})));
    QVERIFY(deliver(BusWide, source, report(2000, 1, 2, {5}, {r5, r12})));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 4, EventWithin);
    QCOMPARE(recorder.events, (QStringList {QStringLiteral("view"), QStringLiteral("use"), QStringLiteral("view"),
                                            QStringLiteral("use")}));
    QCOMPARE(recorder.inView.at(0), satellites({r5, r12}));
    QCOMPARE(recorder.inView.at(1), recorder.inView.at(0));
    QCOMPARE(recorder.inUse.at(0), satellites({r5}));
    QCOMPARE(recorder.inUse.at(1), recorder.inUse.at(0));
}

// The provider's signal is subscribed to from any sender: the source keeps
// only what the process holding its reference sends.
void tst_SatelliteReports::namedProviderSpeaksOnlyForItself()
{
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    QVERIFY(prepare(Typed, source, recorder));
    BusSignalCatcher reports(StandIn::satelliteInterface, satelliteChanged);
    QVERIFY(reports.connected);

    // Path, interface and member are those of the provider; only the sender is another, so nothing
    // but a check of the sender can reject this report.
    QVERIFY(standIn.emitSignal(QString(), StandIn::providerPath, StandIn::satelliteInterface, satelliteChanged,
                               report(1, 1, 1, {5}, {r5})));
    // Without proof that the report arrived, the empty event list below could just mean that it
    // was still on its way.
    QVERIFY(reports.waitFor(1));
    BusSignalCatcher::roundTrip();
    QCOMPARE(recorder.events, QStringList());

    // Shows that the source still listens after ignoring a stranger. This report has two
    // satellites where the other had one, so the first recorded list tells which of them was
    // published.
    QVERIFY(deliver(Typed, source, report(2, 1, 2, {12}, {r5, r12})));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, (QStringList {QStringLiteral("view"), QStringLiteral("use")}), EventWithin);
    QCOMPARE(recorder.inView.first(), satellites({r5, r12}));
}

// QtDBus may hand a report over before the answer to the reference, though
// the provider sent the answer first; here the answer is held back so that
// the reports come first for certain. Once the answer names the owner, its
// report counts, and another sender's does not.
void tst_SatelliteReports::reportsBeforeTheReferenceAnswer()
{
    // Has to be set before prepare() starts the source. prepare() waits until AddReference has
    // been called, not until it is answered, so both reports below are sent while the answer is
    // still held back.
    QVERIFY(standIn.setReplyDelay(QStringLiteral("AddReference"), 300));
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    QVERIFY(prepare(Typed, source, recorder));

    QVERIFY(standIn.emitSignal(QString(), StandIn::providerPath, StandIn::satelliteInterface, satelliteChanged,
                               report(1, 1, 1, {5}, {r5})));
    // Sent second on purpose: a source that simply kept the first early report would publish r5
    // alone, and the comparison with r5 and r12 would fail.
    QVERIFY(deliver(Typed, source, report(2, 1, 2, {12}, {r5, r12})));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events, (QStringList {QStringLiteral("view"), QStringLiteral("use")}), EventWithin);
    QCOMPARE(recorder.inView.first(), satellites({r5, r12}));
    QCOMPARE(recorder.inUse.first(), satellites({r12}));
}

void tst_SatelliteReports::largeLists_data()
{
    QTest::addColumn<Route>("route");
    QTest::newRow("typed signal") << Typed;
    QTest::newRow("bus-wide") << BusWide;
    QTest::newRow("GetSatellite reply") << Reply;
}

void tst_SatelliteReports::largeLists()
{
    QFETCH(Route, route);

    const int count = 10000;
    Records records;
    QList<int> used;
    // The remainders keep the angles in range: record 360 gets elevation 0, azimuth 0 and strength
    // 10. Even numbers are used, so exactly half of the records are, and the announced counts
    // match without a warning.
    for (int i = 1; i <= count; ++i) {
        records.append({i, i % 90, i % 360, i % 50});
        if (i % 2 == 0)
            used.append(i);
    }

    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    QVERIFY(prepare(route, source, recorder));
    QVERIFY(deliver(route, source, report(1, count / 2, count, used, records)));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 2, EventWithin);

    const QList<QGeoSatelliteInfo> inView = recorder.inView.first();
    const QList<QGeoSatelliteInfo> inUse = recorder.inUse.first();
    QCOMPARE(inView.size(), count);
    QCOMPARE(inView.first(), satellite(records.first()));
    QCOMPARE(inView.last(), satellite(records.last()));
    QCOMPARE(inUse.size(), count / 2);
    // The first even number is 2, which is the record at index 1. As 10000 is even too, both lists
    // end with the same satellite.
    QCOMPARE(inUse.first(), satellite(records.at(1)));
    QCOMPARE(inUse.last(), satellite(records.last()));
}

void tst_SatelliteReports::notAReportIgnored_data()
{
    QTest::addColumn<QVariantList>("values");
    // A valid report from which each row spoils one thing, so that nothing else can be the reason
    // for its rejection.
    const QVariantList good = report(1, 2, 3, {5, 12}, {r5, r12, r20});
    QVariantList four = good;
    four.removeLast();
    QVariantList six = good;
    six.append(7);
    QTest::newRow("4 arguments") << four;
    QTest::newRow("6 arguments") << six;

    // The time and the two counts are int32s, or the message is no report.
    const struct {
        const char *name;
        // Index of the argument to replace: 0 is the timestamp, 1 the used count, 2 the visible
        // count. The replacements keep the right number, such as 2.0 or 3u, so only their type is
        // wrong.
        int at;
        QVariant value;
    } scalars[] = {
        {"timestamp a string", 0, QStringLiteral("1")},
        {"timestamp in a variant", 0, QVariant::fromValue(QDBusVariant(1))},
        {"used count a double", 1, 2.0},
        {"used count an int64", 1, qlonglong(2)},
        {"visible count unsigned", 2, 3u},
        {"visible count a list", 2, QVariant::fromValue(QList<int> {3})},
    };
    for (const auto &scalar : scalars) {
        QVariantList values = good;
        values[scalar.at] = scalar.value;
        QTest::newRow(scalar.name) << values;
    }
}

// A message that is not a report leaves the source as it was.
void tst_SatelliteReports::notAReportIgnored()
{
    QFETCH(QVariantList, values);

    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    BusSignalCatcher reports(StandIn::satelliteInterface, satelliteChanged);
    QVERIFY(reports.connected);
    // Set before the start, so the running timer gets 10000 + 5000 = 15000. The 3000 set
    // afterwards leaves it alone until a report is accepted.
    source.setUpdateInterval(10000);
    QVERIFY(prepareBusWide(source));
    // A report would restart the timer with the new interval.
    source.setUpdateInterval(3000);
    QTimer *timer = updateTimer(&source);
    QCOMPARE(timer->interval(), 15000);

    MessageLog log;
    QVERIFY(deliver(BusWide, source, values));
    // Makes sure the message has arrived before the checks that nothing happened; they would pass
    // too easily otherwise.
    QVERIFY(reports.waitFor(1));
    QCOMPARE(reports.messages.first().arguments().size(), values.size());

    QCOMPARE(recorder.events, QStringList());
    // No category is given here, unlike in the other tests: a message that is no report is dropped
    // without any warning.
    QVERIFY(log.texts(QtWarningMsg).isEmpty());
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 15000);

    // A well-formed report after it is taken.
    QVERIFY(deliver(BusWide, source, report(2, 2, 3, {5, 12}, {r5, r12, r20})));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 2, EventWithin);
    // The accepted report restarts the same timer with the newer interval: 3000 + 1500 = 4500.
    QCOMPARE(timer->interval(), 4500);
}

void tst_SatelliteReports::plainIntPrnsReadAsEmpty()
{
    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    QVERIFY(prepareBusWide(source));

    MessageLog log;
    // A bare 5 stands where the list of PRNs belongs. Unlike a wrong scalar, a wrong list does not
    // spoil the report: it counts as empty, so both records are published, none is in use, and the
    // warning says 0 found of 2 announced.
    QVERIFY(deliver(BusWide, source, {1, 2, 2, 5, QVariant::fromValue(Records {r5, r12})}));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 2, EventWithin);
    QCOMPARE(recorder.inView.first(), satellites({r5, r12}));
    QCOMPARE(recorder.inUse.first(), QList<QGeoSatelliteInfo>());
    QCOMPARE(log.texts(QtWarningMsg, QStringLiteral("default")), QStringList {inUseWarning(0, 2)});
}

void tst_SatelliteReports::recordsOfOtherTypesSkipped_data()
{
    QTest::addColumn<QVariant>("usedPrn");
    QTest::addColumn<QVariant>("records");
    QTest::addColumn<QList<QGeoSatelliteInfo>>("inView");
    QTest::addColumn<QList<QGeoSatelliteInfo>>("inUse");
    // The D-Bus signature the row must have on the bus, which proves that the odd type was really
    // sent as such.
    QTest::addColumn<QString>("signature");

    const QVariant prns = QVariant::fromValue(QList<int> {5, 12});
    const QVariant records = QVariant::fromValue(Records {r5, r12});
    const QVariant strings = QStringList {QStringLiteral("5"), QStringLiteral("12")};
    const QVariant pairs = QVariant::fromValue(QList<Pair> {{5, 45}, {12, 30}});
    const QVariant fives = QVariant::fromValue(QList<Five> {{5, 45, 90, 38, 1}, {12, 30, 180, 30, 2}});
    const QVariant listed = QVariant::fromValue(QList<Listed> {{{5, 45, 90, 38}}});
    const QVariant stringPrns = QVariant::fromValue(
        QList<StringPrn> {fields(QStringLiteral("5"), 45, 90, 38), fields(QStringLiteral("12"), 30, 180, 30)});
    const QVariant doublePrns =
        QVariant::fromValue(QList<DoublePrn> {fields(5.0, 45, 90, 38), fields(12.0, 30, 180, 30)});
    const QVariant doubleElevations =
        QVariant::fromValue(QList<DoubleElevation> {fields(5, 45.0, 90, 38), fields(12, 30.5, 180, 30)});
    const QVariant threes = QVariant::fromValue(QList<Three> {fields(5, 45, 90), fields(12, 30, 180)});
    const QVariant variantPrns = QVariant::fromValue(
        QList<VariantPrn> {fields(QDBusVariant(5), 45, 90, 38), fields(QDBusVariant(12), 30, 180, 30)});
    // av: the only way good and bad records share one D-Bus array.
    QDBusArgument mixed;
    // Marshalled by hand, as a typed QList holds elements of one type only. Although r5 and r12
    // are good records inside their variants, the row expects none of them: an element must be a
    // plain (iiii) struct.
    mixed.beginArray(qMetaTypeId<QDBusVariant>());
    mixed << QDBusVariant(QVariant::fromValue(r5))
          << QDBusVariant(QVariant::fromValue(fields(QStringLiteral("7"), 1, 2, 3)))
          << QDBusVariant(QVariant::fromValue(r12));
    mixed.endArray();
    const QVariant mixedArray = QVariant::fromValue(mixed);
    QDBusArgument variants; // av, each holding an int32
    variants.beginArray(qMetaTypeId<QDBusVariant>());
    variants << QDBusVariant(5) << QDBusVariant(12);
    variants.endArray();
    const QVariant variantNumbers = QVariant::fromValue(variants);
    const QVariant doubles = QVariant::fromValue(QList<double> {5.0, 12.0});
    const QVariant wideNumbers = QVariant::fromValue(QList<qlonglong> {5, 12});
    // A variant around the whole argument.
    const QVariant wrappedPrns = QVariant::fromValue(QDBusVariant(prns));
    const QVariant wrappedRecords = QVariant::fromValue(QDBusVariant(records));

    const QList<QGeoSatelliteInfo> both = satellites({r5, r12});
    const QList<QGeoSatelliteInfo> none;

    // In this and the following rows with odd records the PRNs are good, yet nothing is in use
    // either, because a used PRN counts only if a record was read for it.
    QTest::newRow("records a(siii)") << prns << stringPrns << none << none << "iiiaia(siii)";
    QTest::newRow("records a(diii)") << prns << doublePrns << none << none << "iiiaia(diii)";
    QTest::newRow("records a(idii)") << prns << doubleElevations << none << none << "iiiaia(idii)";
    QTest::newRow("records a(iii)") << prns << threes << none << none << "iiiaia(iii)";
    QTest::newRow("records a(iiiii)") << prns << fives << none << none << "iiiaia(iiiii)";
    QTest::newRow("records a(viii)") << prns << variantPrns << none << none << "iiiaia(viii)";
    QTest::newRow("records a(ii)") << prns << pairs << none << none << "iiiaia(ii)";
    QTest::newRow("records a(ai)") << prns << listed << none << none << "iiiaia(ai)";
    QTest::newRow("records as") << prns << strings << none << none << "iiiaias";
    QTest::newRow("records av, good and bad") << prns << mixedArray << none << none << "iiiaiav";
    QTest::newRow("records in a variant") << prns << wrappedRecords << none << none << "iiiaiv";
    // A double's low half is 0 for whole numbers: read as an int32 it would
    // put satellite 0 in use.
    const WireSatellite r0 {0, 20, 40, 25};
    // Satellite 0 is put in view so that a misread PRN would find a record. Without r0 the list in
    // use would be empty in either case and the row would prove nothing.
    QTest::newRow("PRNs ad") << doubles << QVariant::fromValue(Records {r0, r5, r12}) << satellites({r0, r5, r12})
                             << none << "iiiada(iiii)";
    // Cut down to an int32, these values would still be 5 and 12 and would match both records, so
    // an empty list in use shows that the type was checked.
    QTest::newRow("PRNs ax") << wideNumbers << records << both << none << "iiiaxa(iiii)";
    QTest::newRow("PRNs av") << variantNumbers << records << both << none << "iiiava(iiii)";
    QTest::newRow("PRNs as") << strings << records << both << none << "iiiasa(iiii)";
    QTest::newRow("PRNs a(ii)") << pairs << records << both << none << "iiia(ii)a(iiii)";
    QTest::newRow("PRNs in a variant") << wrappedPrns << records << both << none << "iiiva(iiii)";
}

// Only int32s are read as numbers: whatever else a sender puts in a list is
// left out, and the rest of its report is published.
void tst_SatelliteReports::recordsOfOtherTypesSkipped()
{
    QFETCH(QVariant, usedPrn);
    QFETCH(QVariant, records);
    QFETCH(QList<QGeoSatelliteInfo>, inView);
    QFETCH(QList<QGeoSatelliteInfo>, inUse);
    QFETCH(QString, signature);

    QGeoSatelliteInfoSourceGeoclueMaster source;
    SourceRecorder recorder(&source);
    BusSignalCatcher reports(StandIn::satelliteInterface, satelliteChanged);
    QVERIFY(reports.connected);
    QVERIFY(prepareBusWide(source));

    // Both counts are 2 in every row, whatever the lists hold. They may disagree with what was
    // read, as in the row with three records, and the report is published all the same.
    QVERIFY(deliver(BusWide, source, {1, 2, 2, usedPrn, records}));
    QVERIFY(reports.waitFor(1));
    // Checked before the results, so that a shape marshalled differently than intended fails here
    // and is not mistaken for a skipped record.
    QCOMPARE(reports.messages.first().signature(), signature);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.size(), 2, EventWithin);
    QCOMPARE(recorder.events, (QStringList {QStringLiteral("view"), QStringLiteral("use")}));
    QCOMPARE(recorder.inView.first(), inView);
    QCOMPARE(recorder.inUse.first(), inUse);
}

// Timers and D-Bus signals need an event loop but no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(tst_SatelliteReports)
#include "tst_satellitereports.moc"
