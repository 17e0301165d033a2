// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geoclueaccuracy.h"
#include "positionfailurespy.h"
#include "qgeopositioninfosourcegeocluemaster.h"
#include "standin.h"
#include "testshapes.h"
#include "testwaits.h"

#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

namespace {

// Reads the fix from the index-th recorded positionUpdated. The index has to be below the spy's
// count, so callers first wait for the updates they read.
QGeoPositionInfo fixAt(const QSignalSpy &spy, int index)
{
    return spy.at(index).first().value<QGeoPositionInfo>();
}

double knots(double value)
{
    return value * 1852 / 3600;
}

// One step of a velocity scenario, on the provider the source follows.
struct VelocityStep
{
    enum Kind {
        Velocity,           // VelocityChanged: fields, speed (knots), direction, climb
        VelocityFromOther,  // the same from a sender that holds no reference
        Fix,                // PositionChanged with a position; expects speed (m/s), direction, climb, NaN: none
        FixLost,            // PositionChanged without latitude and longitude
        SwitchProvider,     // the master names another provider, which answers GetVelocity with the values
        AwaitAsk,           // until GetVelocity has been asked that many times in all
    };
    Kind kind;
    QVector<double> values;
};

VelocityStep velocity(int fields, double speed, double direction, double climb)
{
    return {VelocityStep::Velocity, {double(fields), speed, direction, climb}};
}

VelocityStep velocityFromOther(int fields, double speed, double direction, double climb)
{
    return {VelocityStep::VelocityFromOther, {double(fields), speed, direction, climb}};
}

VelocityStep fix(double speed, double direction, double climb)
{
    return {VelocityStep::Fix, {speed, direction, climb}};
}

VelocityStep fixLost()
{
    return {VelocityStep::FixLost, {}};
}

VelocityStep switchProvider(int fields, double speed, double direction, double climb)
{
    return {VelocityStep::SwitchProvider, {double(fields), speed, direction, climb}};
}

VelocityStep awaitAsk(int count)
{
    return {VelocityStep::AwaitAsk, {double(count)}};
}

QVariantList velocityReply(const QVector<double> &values)
{
    return {int(values[0]), 0, values[1], values[2], values[3]};
}

const QString OtherProvider = QStringLiteral("org.freedesktop.Geoclue.Providers.Other");

} // namespace

Q_DECLARE_METATYPE(QVector<VelocityStep>)


class tst_PositionReports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void fields_data();
    void fields();
    void outageTimesOutOnce();
    void accuracies_data();
    void accuracies();
    void satelliteFixForLastKnownPosition_data();
    void satelliteFixForLastKnownPosition();
    void velocityStands_data();
    void velocityStands();
    void failedVelocityQuestion_data();
    void failedVelocityQuestion();
    void velocityCleared_data();
    void velocityCleared();
    void timestamps_data();
    void timestamps();
    void badCoordinates_data();
    void badCoordinates();
    void getPositionReplies_data();
    void getPositionReplies();
    void lateReplyAfterStopIsDropped();
    void reportsBeforeTheReferenceAnswer_data();
    void reportsBeforeTheReferenceAnswer();
    void heldFixEndsTheSource_data();
    void heldFixEndsTheSource();
    void malformedSignalsIgnored_data();
    void malformedSignalsIgnored();

private:
    bool startRunning();
    bool emitPosition(int fields, int timestamp, double latitude, double longitude, double altitude,
                      const GeoclueAccuracy &acc);
    bool emitVelocity(int fields, double speed, double direction, double climb);
    bool runVelocityStep(const VelocityStep &step, QSignalSpy &updates);

    QString provider = StandIn::providerService;
    StandIn standIn;
    QScopedPointer<QTemporaryDir> dataDir;
    QScopedPointer<QGeoPositionInfoSourceGeoclueMaster> source;
};

void tst_PositionReports::initTestCase()
{
    GeoclueAccuracy::registerMetaType();
    registerTestShapes();
    QVERIFY(standIn.start());
}

void tst_PositionReports::init()
{
    QVERIFY(standIn.reset());
    // Only the reports a test sends: the first "GetPosition" gets no answer.
    QVERIFY(standIn.setReplyNone(QStringLiteral("GetPosition")));
    QVERIFY(standIn.setStartAnnouncements(false, 0));
    provider = StandIn::providerService;
    dataDir.reset(new QTemporaryDir);
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir->path()));
    source.reset(new QGeoPositionInfoSourceGeoclueMaster);
}

void tst_PositionReports::cleanup()
{
    source.reset();
}

bool tst_PositionReports::startRunning()
{
    source->startUpdates();
    // The provider's signals are connected once its announcement is handled;
    // every later call from this process reaches the bus after that.
    return standIn.waitForCall(QStringLiteral("SetOptions"));
}

bool tst_PositionReports::emitPosition(int fields, int timestamp, double latitude, double longitude,
                                       double altitude, const GeoclueAccuracy &acc)
{
    return standIn.emitSignal(provider, StandIn::providerPath, StandIn::positionInterface,
                              QStringLiteral("PositionChanged"),
                              {fields, timestamp, latitude, longitude, altitude, QVariant::fromValue(acc)});
}

bool tst_PositionReports::emitVelocity(int fields, double speed, double direction, double climb)
{
    return standIn.emitSignal(provider, StandIn::providerPath, StandIn::velocityInterface,
                              QStringLiteral("VelocityChanged"), {fields, 0, speed, direction, climb});
}

bool tst_PositionReports::runVelocityStep(const VelocityStep &step, QSignalSpy &updates)
{
    const QVector<double> &v = step.values;
    switch (step.kind) {
    case VelocityStep::Velocity:
        return emitVelocity(int(v[0]), v[1], v[2], v[3]);
    case VelocityStep::VelocityFromOther:
        return standIn.emitSignal(QString(), StandIn::providerPath, StandIn::velocityInterface,
                                  QStringLiteral("VelocityChanged"), velocityReply(v));
    case VelocityStep::FixLost:
        return emitPosition(0, 0, 0.0, 0.0, 0.0, GeoclueAccuracy());
    case VelocityStep::AwaitAsk:
        return standIn.waitForCall(QStringLiteral("GetVelocity"), int(v[0]));
    case VelocityStep::SwitchProvider: {
        const int referenced = standIn.callsTo(QStringLiteral("SetOptions")).size();
        if (!standIn.addService(OtherProvider) || !standIn.setReply(QStringLiteral("GetVelocity"), velocityReply(v))
            || !standIn.announce(StandIn::clientPath(0), QStringLiteral("Other"), QString(), OtherProvider,
                                 StandIn::providerPath)
            || !standIn.waitForCall(QStringLiteral("SetOptions"), referenced + 1))
            return false;
        // What the provider given up still says is not the new one's.
        const bool oldSpoke = emitVelocity(7, 99.0, 99.0, 99.0);
        provider = OtherProvider;
        return oldSpoke;
    }
    case VelocityStep::Fix: {
        const int before = updates.count();
        if (!emitPosition(3, 0, 1.0, 2.0, 0.0, GeoclueAccuracy()) || !QTest::qWaitFor([&] { return updates.count() > before; }, EventWithin))
            return false;
        const QGeoPositionInfo info = fixAt(updates, before);
        const QGeoPositionInfo::Attribute attributes[] = {QGeoPositionInfo::GroundSpeed, QGeoPositionInfo::Direction,
                                                          QGeoPositionInfo::VerticalSpeed};
        for (int i = 0; i < 3; ++i) {
            const bool expected = !qIsNaN(v[i]);
            if (info.hasAttribute(attributes[i]) != expected
                || (expected && !qFuzzyCompare(info.attribute(attributes[i]), v[i]))) {
                qWarning() << "fix" << before << "attribute" << attributes[i] << "is"
                           << (info.hasAttribute(attributes[i]) ? info.attribute(attributes[i]) : qQNaN())
                           << "not" << v[i];
                return false;
            }
        }
        return true;
    }
    }
    return false;
}

void tst_PositionReports::fields_data()
{
    QTest::addColumn<int>("fields");
    QTest::addColumn<bool>("fix");
    QTest::addColumn<bool>("altitude");

    // A fix needs both low bits: 3 is 1 + 2, and 7 adds 4 for the altitude. 15 adds 8, which has
    // no meaning here and must not spoil the report.
    QTest::newRow("3: latitude and longitude") << 3 << true << false;
    QTest::newRow("7: with altitude") << 7 << true << true;
    QTest::newRow("15: unknown bit ignored") << 15 << true << true;
    QTest::newRow("1: latitude only") << 1 << false << false;
    QTest::newRow("2: longitude only") << 2 << false << false;
    QTest::newRow("4: altitude only") << 4 << false << false;
    QTest::newRow("0: nothing") << 0 << false << false;
}

void tst_PositionReports::fields()
{
    QFETCH(int, fields);
    QFETCH(bool, fix);
    QFETCH(bool, altitude);

    QSignalSpy updates(source.data(), &QGeoPositionInfoSource::positionUpdated);
    PositionFailureSpy failures(source.data());
    QVERIFY(startRunning());
    // Before the first fix a provider may still be looking for one: a report
    // without a position is an outage only once positions have come.
    if (!fix) {
        QVERIFY(emitPosition(3, 1700000000, 1.0, 2.0, 0.0, GeoclueAccuracy()));
        QVERIFY(updates.wait(EventWithin));
    }
    QVERIFY(emitPosition(fields, 1700000000, 51.5, -0.125, 35.0, GeoclueAccuracy(GeoclueAccuracy::Level(3), 10.0, 20.0)));

    if (fix) {
        QVERIFY(updates.wait(EventWithin));
        const QGeoPositionInfo info = fixAt(updates, 0);
        QCOMPARE(info.coordinate().latitude(), 51.5);
        QCOMPARE(info.coordinate().longitude(), -0.125);
        QCOMPARE(info.coordinate().type(), altitude ? QGeoCoordinate::Coordinate3D : QGeoCoordinate::Coordinate2D);
        if (altitude)
            QCOMPARE(info.coordinate().altitude(), 35.0);
        QCOMPARE(source->lastKnownPosition(), info);
        QCOMPARE(failures.timeouts.count(), 0);
    } else {
        QVERIFY(failures.timeouts.wait(EventWithin));
        QCOMPARE(updates.count(), 1);
        QCOMPARE(source->lastKnownPosition().coordinate().latitude(), 1.0);
    }
}

void tst_PositionReports::outageTimesOutOnce()
{
    QSignalSpy updates(source.data(), &QGeoPositionInfoSource::positionUpdated);
    PositionFailureSpy failures(source.data());
    QVERIFY(startRunning());

    QVERIFY(emitPosition(3, 0, 1.0, 2.0, 0.0, GeoclueAccuracy()));
    for (int i = 0; i < 3; ++i)
        QVERIFY(emitPosition(1, 0, 1.0, 2.0, 0.0, GeoclueAccuracy()));
    QVERIFY(emitPosition(3, 0, 1.0, 2.0, 0.0, GeoclueAccuracy()));
    QVERIFY(emitPosition(0, 0, 1.0, 2.0, 0.0, GeoclueAccuracy()));
    QVERIFY(emitPosition(4, 0, 1.0, 2.0, 0.0, GeoclueAccuracy()));
    QTRY_COMPARE_WITH_TIMEOUT(updates.count(), 2, EventWithin);
    QTRY_COMPARE_WITH_TIMEOUT(failures.timeouts.count(), 2, EventWithin);
    QTest::qWait(50);
    QCOMPARE(failures.timeouts.count(), 2);
}

void tst_PositionReports::accuracies_data()
{
    QTest::addColumn<double>("horizontal");
    QTest::addColumn<double>("vertical");

    QTest::newRow("both") << 4.5 << 12.0;
    // NaN stands for an unknown accuracy and leaves the attribute unset. Zero is a real value and
    // has to be passed on, so the source may not test for zero to find out whether one was given.
    QTest::newRow("none") << qQNaN() << qQNaN();
    QTest::newRow("zero is a value") << 0.0 << qQNaN();
    QTest::newRow("vertical only") << qQNaN() << 0.0;
}

void tst_PositionReports::accuracies()
{
    QFETCH(double, horizontal);
    QFETCH(double, vertical);

    QSignalSpy updates(source.data(), &QGeoPositionInfoSource::positionUpdated);
    QVERIFY(startRunning());
    QVERIFY(emitPosition(3, 0, 1.0, 2.0, 0.0, GeoclueAccuracy(GeoclueAccuracy::None, horizontal, vertical)));
    QVERIFY(updates.wait(EventWithin));

    const QGeoPositionInfo info = fixAt(updates, 0);
    QCOMPARE(info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy), !qIsNaN(horizontal));
    QCOMPARE(info.hasAttribute(QGeoPositionInfo::VerticalAccuracy), !qIsNaN(vertical));
    if (!qIsNaN(horizontal))
        QCOMPARE(info.attribute(QGeoPositionInfo::HorizontalAccuracy), horizontal);
    if (!qIsNaN(vertical))
        QCOMPARE(info.attribute(QGeoPositionInfo::VerticalAccuracy), vertical);
}

void tst_PositionReports::satelliteFixForLastKnownPosition_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("satellite");

    // Of the levels tried, 6 alone counts as a satellite fix; 5, the one just below it, does not.
    QTest::newRow("detailed") << 6 << true;
    QTest::newRow("street") << 5 << false;
    QTest::newRow("none") << 0 << false;
}

void tst_PositionReports::satelliteFixForLastKnownPosition()
{
    QFETCH(int, level);
    QFETCH(bool, satellite);

    QSignalSpy updates(source.data(), &QGeoPositionInfoSource::positionUpdated);
    QVERIFY(startRunning());
    QVERIFY(emitPosition(3, 0, 1.0, 2.0, 0.0, GeoclueAccuracy(GeoclueAccuracy::Detailed, 1.0, 1.0)));
    QVERIFY(emitPosition(3, 0, 3.0, 4.0, 0.0, GeoclueAccuracy(GeoclueAccuracy::Level(level), 1.0, 1.0)));
    QTRY_COMPARE_WITH_TIMEOUT(updates.count(), 2, EventWithin);

    QCOMPARE(source->lastKnownPosition(false), fixAt(updates, 1));
    QCOMPARE(source->lastKnownPosition(true), satellite ? fixAt(updates, 1) : QGeoPositionInfo());
}

// A provider tells its velocity when it changes: what it said last, or
// answered when asked, stands for every fix until it is replaced or cleared.
void tst_PositionReports::velocityStands_data()
{
    QTest::addColumn<QVariantList>("atAttach");  // GetVelocity's answer
    QTest::addColumn<QVector<VelocityStep>>("steps");
    QTest::addColumn<int>("asks");               // GetVelocity calls in all

    const double none = qQNaN();
    const QVariantList walking {7, 0, 2.7, 75.0, 0.1};
    const double speed = knots(2.7);
    QTest::newRow("known at attach, steady")
        << walking << QVector<VelocityStep> {fix(speed, 75, 0.1), fix(speed, 75, 0.1), fix(speed, 75, 0.1)} << 1;
    QTest::newRow("a change replaces it whole")
        << walking
        << QVector<VelocityStep> {fix(speed, 75, 0.1), velocity(2, 0.0, 180.0, 0.0), fix(none, 180, none),
                                  velocity(1, 10.0, 0.0, 0.0), fix(knots(10), none, none), fix(knots(10), none, none)}
        << 1;
    QTest::newRow("fields 0 clear it, asked again with the next fix")
        << walking
        << QVector<VelocityStep> {fix(speed, 75, 0.1), velocity(0, 0.0, 0.0, 0.0), fix(none, none, none),
                                  awaitAsk(2), fix(speed, 75, 0.1), fix(speed, 75, 0.1)}
        << 2;
    QTest::newRow("fix lost and regained, pace unchanged: asked once")
        << walking
        << QVector<VelocityStep> {fix(speed, 75, 0.1), fixLost(), fixLost(), fix(none, none, none), awaitAsk(2),
                                  fix(speed, 75, 0.1), fix(speed, 75, 0.1)}
        << 2;
    QTest::newRow("unknown at attach, told later")
        << QVariantList {0, 0, 0.0, 0.0, 0.0}
        << QVector<VelocityStep> {fix(none, none, none), velocity(3, 1.0, 10.0, 0.0), fix(knots(1), 10, none),
                                  fix(knots(1), 10, none)}
        << 1;
    QTest::newRow("another sender is not the provider")
        << walking
        << QVector<VelocityStep> {fix(speed, 75, 0.1), velocityFromOther(7, 50.0, 1.0, 1.0), fix(speed, 75, 0.1)}
        << 1;
    QTest::newRow("provider switch: the new one's")
        << walking
        << QVector<VelocityStep> {fix(speed, 75, 0.1), switchProvider(3, 4.0, 300.0, 0.0), fix(knots(4), 300, none),
                                  fix(knots(4), 300, none)}
        << 2;
}

void tst_PositionReports::velocityStands()
{
    QFETCH(QVariantList, atAttach);
    QFETCH(QVector<VelocityStep>, steps);
    QFETCH(int, asks);

    QVERIFY(standIn.setReply(QStringLiteral("GetVelocity"), atAttach));
    QSignalSpy updates(source.data(), &QGeoPositionInfoSource::positionUpdated);
    QVERIFY(startRunning());
    for (int i = 0; i < steps.size(); ++i)
        QVERIFY2(runVelocityStep(steps[i], updates), qPrintable(QStringLiteral("step %1").arg(i)));

    // A round trip on the source's connection to the provider: any further
    // question would be on record before its answer.
    const QDBusMessage status = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        provider, StandIn::providerPath, StandIn::geoclueInterface, QStringLiteral("GetStatus")));
    QCOMPARE(status.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(standIn.callsTo(QStringLiteral("GetVelocity")).size(), asks);
    for (const StandInCall &call : standIn.callsTo(QStringLiteral("GetVelocity"))) {
        QCOMPARE(call.interface, StandIn::velocityInterface);
        QCOMPARE(call.signature, QString());
    }
}

void tst_PositionReports::failedVelocityQuestion_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("askedAgain");

    QTest::newRow("timed out") << "org.freedesktop.DBus.Error.NoReply" << true;
    QTest::newRow("the provider failed") << "org.freedesktop.Geoclue.Error.Failed" << true;
    QTest::newRow("no Velocity interface") << "org.freedesktop.DBus.Error.UnknownMethod" << false;
}

// A question that got no answer is asked again with the next fix, and the
// velocity it then gets goes with the fixes; a provider without the
// interface is not asked again.
void tst_PositionReports::failedVelocityQuestion()
{
    QFETCH(QString, error);
    QFETCH(bool, askedAgain);

    QVERIFY(standIn.setReplyError(QStringLiteral("GetVelocity"), error, QStringLiteral("no answer")));
    QSignalSpy updates(source.data(), &QGeoPositionInfoSource::positionUpdated);
    QVERIFY(startRunning());
    QVERIFY(standIn.setReplyDefault(QStringLiteral("GetVelocity")));
    // The failed answer may be read before the first fix or after it: by
    // the third, the question has been asked again and answered.
    for (int i = 1; i <= 3; ++i) {
        if (i == 3 && askedAgain)
            QVERIFY(standIn.waitForCall(QStringLiteral("GetVelocity"), 2));
        QVERIFY(emitPosition(3, 0, i, 2.0, 0.0, GeoclueAccuracy(GeoclueAccuracy::Detailed, 1.0, 1.0)));
        QTRY_VERIFY_WITH_TIMEOUT(!updates.isEmpty()
                                     && updates.last().at(0).value<QGeoPositionInfo>().coordinate().latitude() == i,
                                 EventWithin);
    }

    const QGeoPositionInfo last = updates.last().at(0).value<QGeoPositionInfo>();
    QCOMPARE(last.hasAttribute(QGeoPositionInfo::GroundSpeed), askedAgain);
    QCOMPARE(standIn.callsTo(QStringLiteral("GetVelocity")).size(), askedAgain ? 2 : 1);
}

void tst_PositionReports::velocityCleared_data()
{
    QTest::addColumn<bool>("byBadPosition");
    QTest::newRow("velocity with no fields") << false;
    QTest::newRow("position without latitude") << true;
}

void tst_PositionReports::velocityCleared()
{
    QFETCH(bool, byBadPosition);

    QSignalSpy updates(source.data(), &QGeoPositionInfoSource::positionUpdated);
    QVERIFY(startRunning());
    QVERIFY(emitVelocity(7, 10.0, 90.0, 1.5));
    if (byBadPosition)
        QVERIFY(emitPosition(2, 0, 1.0, 2.0, 0.0, GeoclueAccuracy()));
    else
        QVERIFY(emitVelocity(0, 10.0, 90.0, 1.5));
    QVERIFY(emitPosition(3, 0, 1.0, 2.0, 0.0, GeoclueAccuracy()));
    QVERIFY(updates.wait(EventWithin));

    const QGeoPositionInfo info = fixAt(updates, 0);
    QVERIFY(!info.hasAttribute(QGeoPositionInfo::GroundSpeed));
    QVERIFY(!info.hasAttribute(QGeoPositionInfo::Direction));
    QVERIFY(!info.hasAttribute(QGeoPositionInfo::VerticalSpeed));
}

void tst_PositionReports::timestamps_data()
{
    QTest::addColumn<int>("timestamp");
    QTest::addColumn<qint64>("seconds");

    QTest::newRow("epoch") << 0 << qint64(0);
    QTest::newRow("2023") << 1700000000 << qint64(1700000000);
    // The wire type is a signed int, but the seconds are read as unsigned 32 bits: -1 becomes
    // 4294967295 and 0x80000000 becomes 2147483648. A plain widening to 64 bits would give times
    // before 1970 instead.
    QTest::newRow("-1 is the last unsigned second") << -1 << qint64(4294967295LL);
    QTest::newRow("most negative") << int(0x80000000) << qint64(2147483648LL);
}

void tst_PositionReports::timestamps()
{
    QFETCH(int, timestamp);
    QFETCH(qint64, seconds);

    QSignalSpy updates(source.data(), &QGeoPositionInfoSource::positionUpdated);
    QVERIFY(startRunning());
    QVERIFY(emitPosition(3, timestamp, 1.0, 2.0, 0.0, GeoclueAccuracy()));
    QVERIFY(updates.wait(EventWithin));

    const QDateTime time = fixAt(updates, 0).timestamp();
    QCOMPARE(time.toSecsSinceEpoch(), seconds);
    QCOMPARE(time.timeSpec(), Qt::LocalTime);
}

void tst_PositionReports::badCoordinates_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("altitude");

    // Each row breaks the coordinate in one way, by a value that is not finite or by one outside
    // ±90 or ±180 degrees. The last combines a finite but huge latitude with an infinite altitude.
    QTest::newRow("NaN latitude") << qQNaN() << 2.0 << 0.0;
    QTest::newRow("infinite longitude") << 1.0 << -qInf() << 0.0;
    QTest::newRow("latitude beyond the pole") << 90.5 << 2.0 << 0.0;
    QTest::newRow("longitude beyond the date line") << 1.0 << 180.5 << 0.0;
    QTest::newRow("largest double") << std::numeric_limits<double>::max() << 2.0 << qInf();
}

void tst_PositionReports::badCoordinates()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, altitude);

    QSignalSpy updates(source.data(), &QGeoPositionInfoSource::positionUpdated);
    PositionFailureSpy failures(source.data());
    QVERIFY(startRunning());
    QVERIFY(emitPosition(7, 0, 10.0, 20.0, 0.0, GeoclueAccuracy()));
    QVERIFY(updates.wait(EventWithin));
    const QGeoPositionInfo good = fixAt(updates, 0);

    // No position: after a fix that is an outage, told once, and nothing
    // is published or kept; the next good report is a fix again.
    QVERIFY(emitPosition(7, 0, latitude, longitude, altitude, GeoclueAccuracy()));
    QVERIFY(emitPosition(7, 0, latitude, longitude, altitude, GeoclueAccuracy()));
    QVERIFY(failures.timeouts.wait(EventWithin));
    QCOMPARE(updates.count(), 1);
    QCOMPARE(source->lastKnownPosition(), good);
    QVERIFY(emitPosition(3, 0, 11.0, 21.0, 0.0, GeoclueAccuracy()));
    QVERIFY(updates.wait(EventWithin));
    QCOMPARE(failures.timeouts.count(), 1);
    QCOMPARE(fixAt(updates, 1).coordinate(), QGeoCoordinate(11.0, 21.0));
}

void tst_PositionReports::getPositionReplies_data()
{
    QTest::addColumn<QVariantList>("reply");
    QTest::addColumn<QString>("errorName");
    QTest::addColumn<bool>("published");
    QTest::addColumn<double>("latitude");

    const QVariant acc = QVariant::fromValue(GeoclueAccuracy(GeoclueAccuracy::Detailed, 3.0, 4.0));
    QTest::newRow("complete") << QVariantList {3, 0, 1.5, 2.5, 0.0, acc} << QString() << true << 1.5;
    QTest::newRow("no longitude") << QVariantList {1, 0, 1.5, 2.5, 0.0, acc} << QString() << false << 0.0;
    QTest::newRow("missing accuracy") << QVariantList {3, 0, 1.5, 2.5, 0.0} << QString() << false << 0.0;
    QTest::newRow("nothing") << QVariantList() << QString() << false << 0.0;
    QTest::newRow("strings") << QVariantList {QStringLiteral("3"), 0, QStringLiteral("1.5"), 2.5, 0.0, acc}
                             << QString() << false << 0.0;
    QTest::newRow("latitude beyond the pole") << QVariantList {3, 0, 91.0, 2.5, 0.0, acc} << QString() << false << 0.0;
    QTest::newRow("NaN longitude") << QVariantList {3, 0, 1.5, qQNaN(), 0.0, acc} << QString() << false << 0.0;
    QTest::newRow("error") << QVariantList() << QStringLiteral("org.freedesktop.DBus.Error.Failed") << false << 0.0;
}

void tst_PositionReports::getPositionReplies()
{
    QFETCH(QVariantList, reply);
    QFETCH(QString, errorName);
    QFETCH(bool, published);
    QFETCH(double, latitude);

    if (errorName.isEmpty())
        QVERIFY(standIn.setReply(QStringLiteral("GetPosition"), reply));
    else
        QVERIFY(standIn.setReplyError(QStringLiteral("GetPosition"), errorName, QStringLiteral("broken")));

    QSignalSpy updates(source.data(), &QGeoPositionInfoSource::positionUpdated);
    PositionFailureSpy failures(source.data());
    source->requestUpdate(1000);

    if (published) {
        QVERIFY(updates.wait(EventWithin));
        const QGeoPositionInfo info = fixAt(updates, 0);
        QCOMPARE(info.coordinate().latitude(), latitude);
        QCOMPARE(info.attribute(QGeoPositionInfo::HorizontalAccuracy), 3.0);
        QCOMPARE(source->lastKnownPosition(true), info);
        QCOMPARE(failures.timeouts.count(), 0);
    } else {
        // Dropped without a word; the request ends by its time-out.
        QVERIFY(failures.timeouts.wait(EventWithin));
        QCOMPARE(updates.count(), 0);
    }
    QVERIFY(standIn.waitForCall(QStringLiteral("RemoveReference"), 2));
}

// After stopUpdates() returns the source says nothing more, not even a fix
// that was asked for while it ran.
void tst_PositionReports::lateReplyAfterStopIsDropped()
{
    // The reply to the announcement's "GetPosition" arrives after stopUpdates().
    QVERIFY(standIn.setReply(QStringLiteral("GetPosition"),
                             {3, 0, 1.5, 2.5, 0.0, QVariant::fromValue(GeoclueAccuracy(GeoclueAccuracy::None, 1.0, 1.0))}));
    QVERIFY(standIn.setReplyDelay(QStringLiteral("GetPosition"), 300));
    QSignalSpy updates(source.data(), &QGeoPositionInfoSource::positionUpdated);
    QVERIFY(startRunning());
    source->stopUpdates();
    QVERIFY(standIn.waitForCall(QStringLiteral("RemoveReference"), 2));
    QVERIFY(standIn.clearCalls());

    // The reply comes 300 ms after the call; wait well past it.
    QTest::qWait(800);
    QCOMPARE(updates.count(), 0);
    QVERIFY(!source->lastKnownPosition().isValid());
    QCOMPARE(standIn.calls().size(), 0);
}

void tst_PositionReports::reportsBeforeTheReferenceAnswer_data()
{
    QTest::addColumn<bool>("fromProvider");
    QTest::addColumn<bool>("withVelocity");

    QTest::newRow("the provider's fix") << true << false;
    QTest::newRow("the provider's velocity and fix") << true << true;
    QTest::newRow("another sender's fix") << false << false;
}

// QtDBus may hand a report over before the answer to the reference, though
// the provider sent the answer first; here the answer is held back so that
// the reports come first for certain. Once the answer names the owner, its
// reports count, in the order they came, and nobody else's.
void tst_PositionReports::reportsBeforeTheReferenceAnswer()
{
    QFETCH(bool, fromProvider);
    QFETCH(bool, withVelocity);

    QVERIFY(standIn.setReplyDelay(QStringLiteral("AddReference"), 300));
    // The provider has no velocity until its report tells one.
    QVERIFY(standIn.setReply(QStringLiteral("GetVelocity"), {0, 0, 0.0, 0.0, 0.0}));
    QSignalSpy updates(source.data(), &QGeoPositionInfoSource::positionUpdated);
    QVERIFY(startRunning());

    const QString early = fromProvider ? provider : QString();
    const GeoclueAccuracy accuracy(GeoclueAccuracy::Detailed, 5.0, 5.0);
    if (withVelocity) {
        QVERIFY(standIn.emitSignal(early, StandIn::providerPath, StandIn::velocityInterface,
                                   QStringLiteral("VelocityChanged"), {7, 0, 10.0, 90.0, 0.5}));
    }
    QVERIFY(standIn.emitSignal(early, StandIn::providerPath, StandIn::positionInterface,
                               QStringLiteral("PositionChanged"),
                               {3, 1700000100, 1.0, 2.0, 0.0, QVariant::fromValue(accuracy)}));
    QVERIFY(emitPosition(3, 1700000101, 3.0, 4.0, 0.0, accuracy));

    QTRY_VERIFY_WITH_TIMEOUT(!updates.isEmpty() && fixAt(updates, updates.size() - 1).coordinate().latitude() == 3.0,
                             EventWithin);
    QList<double> latitudes;
    for (int i = 0; i < updates.size(); ++i)
        latitudes.append(fixAt(updates, i).coordinate().latitude());
    const QList<double> expected = fromProvider ? QList<double> {1.0, 3.0} : QList<double> {3.0};
    QCOMPARE(latitudes, expected);
    for (int i = 0; i < updates.size(); ++i) {
        const QGeoPositionInfo fix = fixAt(updates, i);
        QCOMPARE(fix.hasAttribute(QGeoPositionInfo::GroundSpeed), withVelocity);
        if (withVelocity)
            QCOMPARE(fix.attribute(QGeoPositionInfo::GroundSpeed), knots(10.0));
    }
}

void tst_PositionReports::heldFixEndsTheSource_data()
{
    QTest::addColumn<bool>("deleted");

    QTest::newRow("stopped") << false;
    QTest::newRow("deleted") << true;
}

// A receiver of a kept fix may stop or delete the source while the reference's
// answer is being handled: the rest is given up, and both references go back.
void tst_PositionReports::heldFixEndsTheSource()
{
    QFETCH(bool, deleted);

    QVERIFY(standIn.setReplyDelay(QStringLiteral("AddReference"), 300));
    QSignalSpy updates(source.data(), &QGeoPositionInfoSource::positionUpdated);
    connect(source.data(), &QGeoPositionInfoSource::positionUpdated, this, [this, deleted] {
        if (deleted)
            source.reset();
        else
            source->stopUpdates();
    });
    QVERIFY(startRunning());
    const GeoclueAccuracy accuracy(GeoclueAccuracy::Detailed, 5.0, 5.0);
    QVERIFY(emitPosition(3, 1700000100, 1.0, 2.0, 0.0, accuracy));
    QVERIFY(emitPosition(3, 1700000101, 3.0, 4.0, 0.0, accuracy));

    // The second fix was kept too, and told in the same turn, had it been told.
    QTRY_COMPARE_WITH_TIMEOUT(updates.count(), 1, EventWithin);
    QCOMPARE(fixAt(updates, 0).coordinate().latitude(), 1.0);
    QCOMPARE(source.isNull(), deleted);
    QVERIFY(standIn.waitForCall(QStringLiteral("RemoveReference"), 2));
    QVERIFY(standIn.waitUntilReleased());
}

void tst_PositionReports::malformedSignalsIgnored_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariantList>("args");

    const QString provider = StandIn::providerService;
    const QString path = StandIn::providerPath;
    const QString position = StandIn::positionInterface;
    const QString member = QStringLiteral("PositionChanged");
    const QVariant acc = QVariant::fromValue(GeoclueAccuracy());
    QTest::newRow("no accuracy") << provider << path << position << member << QVariantList {3, 0, 1.0, 2.0, 0.0};
    QTest::newRow("fields as a string")
        << provider << path << position << member << QVariantList {QStringLiteral("3"), 0, 1.0, 2.0, 0.0, acc};
    QTest::newRow("accuracy as an int")
        << provider << path << position << member << QVariantList {3, 0, 1.0, 2.0, 0.0, 6};
    QTest::newRow("accuracy (ii)")
        << provider << path << position << member << QVariantList {3, 0, 1.0, 2.0, 0.0, QVariant::fromValue(Pair {6, 1})};
    QTest::newRow("accuracy ai")
        << provider << path << position << member
        << QVariantList {3, 0, 1.0, 2.0, 0.0, QVariant::fromValue(QList<int> {6, 1, 2})};
    QTest::newRow("another path")
        << provider << QStringLiteral("/elsewhere") << position << member << QVariantList {3, 0, 1.0, 2.0, 0.0, acc};
    QTest::newRow("another sender") << QString() << path << position << member << QVariantList {3, 0, 1.0, 2.0, 0.0, acc};
    QTest::newRow("velocity, too few")
        << provider << path << StandIn::velocityInterface << QStringLiteral("VelocityChanged") << QVariantList {1, 0, 1.0};
}

void tst_PositionReports::malformedSignalsIgnored()
{
    QFETCH(QString, from);
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(QString, member);
    QFETCH(QVariantList, args);

    QSignalSpy updates(source.data(), &QGeoPositionInfoSource::positionUpdated);
    PositionFailureSpy failures(source.data());
    QVERIFY(startRunning());

    QVERIFY(standIn.emitSignal(from, path, interface, member, args));
    // The well-formed one after it still arrives.
    QVERIFY(emitPosition(3, 0, 7.0, 8.0, 0.0, GeoclueAccuracy()));
    QVERIFY(updates.wait(EventWithin));
    QTest::qWait(50);
    QCOMPARE(updates.count(), 1);
    QCOMPARE(fixAt(updates, 0).coordinate().latitude(), 7.0);
    QCOMPARE(failures.timeouts.count(), 0);
}

QTEST_GUILESS_MAIN(tst_PositionReports)
#include "tst_positionreports.moc"
