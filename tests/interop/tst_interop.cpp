// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geoclue1run.h"
#include "sourceundertest.h"
#include "testwaits.h"
#include "walklog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtPositioning/QGeoPositionInfoSource>
#include <QtTest/QtTest>

#include <algorithm>
#include <csignal>

namespace {

const QString MasterService = QStringLiteral("org.freedesktop.Geoclue.Master");
const QString GpsService = QStringLiteral("org.freedesktop.Geoclue.Providers.Gpsd3");
const QString MasterPath = QStringLiteral("/org/freedesktop/Geoclue/Master");
const QString ClientPathPrefix = MasterPath + QStringLiteral("/client");

// What the GPS provider says of every fix: accuracy level 6 (detailed), 24 m, 60 m.
const double GpsHorizontalAccuracy = 24.0; // m
const double GpsVerticalAccuracy = 60.0;   // m
const double SameDegrees = 1e-7;           // about 1 cm; the walk's fixes are 1.4 m apart
const double SameMetres = 1e-3;

// The GPS provider is announced 0.5 to 1.5 s after "PositionStart" and has
// its first fix 1 to 2 s after it starts; the rest is room for a loaded
// machine and the sanitizer build.
const int ReportsWithin = 10000;  // ms
const int OutageWithin = 3000;    // ms: the bus says at once that a name lost its owner
const int ExitWithin = 3000;      // ms: the GPS provider exits 2 to 3 ms after its last reference
const int RequestTimeout = 6000;  // ms: given to requestUpdate()
const int QuietAfterStop = 1500;  // ms: longer than any timer of a source (one update interval, 1 s)
const int BusTimeout = 25000;     // ms: QtDBus's default reply time-out
const int ReturnsAtOnce = 250;    // ms: the bound for startUpdates() to return
const int ClientRunsWithin = 30000; // ms
const int QuickCycles = 50;       // as many as left 50 clients in the master
const int GivenBackWithin = 10000; // ms

bool isReport(const QString &event, const QStringList &report)
{
    return report.contains(event);
}

// The events that are not reports: what a source says besides its data.
QStringList withoutReports(const QStringList &events, const QStringList &report)
{
    QStringList result;
    for (const QString &event : events) {
        if (!isReport(event, report))
            result.append(event);
    }
    return result;
}

// Lists compared as text, so that a failure shows them.
QString joined(const QStringList &list)
{
    return list.join(QLatin1String(", "));
}

QList<int> prns(const QList<QGeoSatelliteInfo> &satellites)
{
    QList<int> result;
    for (const QGeoSatelliteInfo &satellite : satellites)
        result.append(satellite.satelliteIdentifier());
    return result;
}

QString text(const QList<int> &numbers)
{
    QStringList words;
    for (int number : numbers)
        words.append(QString::number(number));
    return words.join(QLatin1Char(' '));
}

bool isClose(double value, double expected, double tolerance)
{
    return qAbs(value - expected) <= tolerance; // false for NaN
}

} // namespace

// The plugin against a real Geoclue 1: the master 0.12.99 and its GPS
// provider over gpsd, fed by gpsfake from the kit's walk, all started by
// D-Bus activation on a bus of this test's own (geoclue1-session.sh: one bus
// per row). The plugin comes from Qt's loader, from this build only.
class tst_Interop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void positionUpdates();
    void satelliteUpdates();
    void singleRequest_data();
    void singleRequest();
    void stop_data();
    void stop();
    void providerKilled_data();
    void providerKilled();
    void gpsdGoneIsOneOutage_data();
    void gpsdGoneIsOneOutage();
    void stalledProviderReleased();
    void restartAfterOutageTimesOut();
    void releaseAfterProviderDied_data();
    void releaseAfterProviderDied();
    void stderrClean();
    void hungMaster_data();
    void hungMaster();
    void quickCyclesLeaveNoClient_data();
    void quickCyclesLeaveNoClient();

private:
    void kindsWithReports();
    bool createSource(SourceUnderTest::Kind kind);
    int reports(const QStringList &report) const;
    QString reportMismatch() const;
    QString fixMismatch(const QGeoPositionInfo &fix) const;
    QString velocityMismatch(const QGeoPositionInfo &fix) const;
    QString satelliteMismatch(const QList<QGeoSatelliteInfo> &inView, const QList<QGeoSatelliteInfo> &inUse) const;
    bool barrier(QString *barrier);
    QStringList unbalancedReferences(const QString &barrier) const;
    int pluginCalls(const QString &barrier, const QString &member, const QString &pathPrefix) const;
    QStringList masterClients() const;
    QStringList activationsBy(const QString &requester) const;
    qint64 ownerPid(const QString &service) const;
    bool startClient(const QStringList &arguments);
    QStringList clientLines();
    QString clientErrors();

    Geoclue1Run run;
    WalkLog walk;
    QDBusConnection driver {QString()};
    QScopedPointer<SourceUnderTest> source;
    QScopedPointer<QProcess> client;
    QByteArray clientOutput;
    QByteArray clientErrorOutput;
    qint64 stoppedMaster = 0;
};

void tst_Interop::initTestCase()
{
    const QString plugins = QStringLiteral(GEOCLUE_PLUGIN_DIR);
    QVERIFY(QFileInfo::exists(plugins + QLatin1String("/position/libqtposition_geoclue.so")));
    QCoreApplication::setLibraryPaths({plugins});
    // Qt's loader hides plugins marked "Testable": false from QtTest
    // programs; this test stands for an application.
    qunsetenv("QT_QTESTLIB_RUNNING");

    QVERIFY2(run.load(), qPrintable(run.errorString()));
    QVERIFY2(walk.load(run.nmeaFile()), qPrintable(walk.errorString()));
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    // The test's own calls (starting, finding and stopping services) go on a
    // connection apart, so that the bus's log tells them from the plugin's.
    driver = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("interop-driver"));
    QVERIFY(driver.isConnected());
}

void tst_Interop::cleanup()
{
    source.reset();
    if (client) {
        client->kill();
        client->waitForFinished();
        client.reset();
    }
    clientOutput.clear();
    clientErrorOutput.clear();
    // down.sh continues it too; this is for the rows that follow in a run by hand.
    if (stoppedMaster) {
        ::kill(pid_t(stoppedMaster), SIGCONT);
        stoppedMaster = 0;
    }
}

void tst_Interop::positionUpdates()
{
    QVERIFY(createSource(SourceUnderTest::Position));
    source->startUpdates();

    QTRY_VERIFY2_WITH_TIMEOUT(source->fixes().size() >= 3, qPrintable(source->events().join(QLatin1String(", "))),
                              ReportsWithin);
    const QString mismatch = reportMismatch();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // Level 6 is a satellite fix.
    QCOMPARE(source->positionSource()->lastKnownPosition(true), source->fixes().last());
    QCOMPARE(joined(withoutReports(source->events(), {QStringLiteral("position")})), QString());
    // The provider told its velocity before it was named to us, and keeps
    // it while the pace holds: it is asked for, and stands for every fix.
    const QList<QGeoPositionInfo> fixes = source->fixes();
    for (int i = 1; i < fixes.size(); ++i) {
        const QString mismatch = velocityMismatch(fixes.at(i));
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
}

void tst_Interop::satelliteUpdates()
{
    const QStringList report {QStringLiteral("satellites in view"), QStringLiteral("satellites in use")};
    QVERIFY(createSource(SourceUnderTest::Satellite));
    source->startUpdates();

    QTRY_VERIFY_WITH_TIMEOUT(reports(report) >= 3, ReportsWithin);
    QCOMPARE(source->satellitesInUse().size(), source->satellitesInView().size());
    const QString mismatch = reportMismatch();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(joined(withoutReports(source->events(), report)), QString());
}

// Rows: each source, with the events that make one report of it.
void tst_Interop::kindsWithReports()
{
    QTest::addColumn<SourceUnderTest::Kind>("kind");
    QTest::addColumn<QStringList>("report");
    QTest::newRow("position") << SourceUnderTest::Position << QStringList {QStringLiteral("position")};
    QTest::newRow("satellite") << SourceUnderTest::Satellite
                               << QStringList {QStringLiteral("satellites in view"), QStringLiteral("satellites in use")};
}

void tst_Interop::singleRequest_data()
{
    kindsWithReports();
}

void tst_Interop::singleRequest()
{
    QFETCH(SourceUnderTest::Kind, kind);
    QFETCH(QStringList, report);
    QVERIFY(createSource(kind));

    QElapsedTimer sinceRequest;
    sinceRequest.start();
    source->requestUpdate(RequestTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!source->events().isEmpty(), RequestTimeout + 1000);
    // Only the request's own timer could end it a second time: let its
    // deadline pass.
    QTest::qWait(qMax<qint64>(0, RequestTimeout + 500 - sinceRequest.elapsed()));

    QCOMPARE(joined(source->events()), joined(report));
    const QString mismatch = reportMismatch();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // The request has ended: nothing holds the GPS provider any more.
    QTRY_VERIFY_WITH_TIMEOUT(!driver.interface()->isServiceRegistered(GpsService).value(), ExitWithin);
}

void tst_Interop::stop_data()
{
    kindsWithReports();
}

void tst_Interop::stop()
{
    QFETCH(SourceUnderTest::Kind, kind);
    QFETCH(QStringList, report);
    QVERIFY(createSource(kind));
    source->startUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(reports(report) >= 1, ReportsWithin);
    const qint64 gps = ownerPid(GpsService);
    QVERIFY(gps > 0);

    const int emitted = source->events().size();
    source->stopUpdates();
    // Sent before the event loop runs again: the calls that stopUpdates()
    // made are ahead of it on the plugin's connection.
    const QString stopped = run.sendBarrier(QDBusConnection::sessionBus());
    QTRY_VERIFY_WITH_TIMEOUT(run.monitorHas(stopped), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!Geoclue1Run::isRunning(gps), ExitWithin);
    // A report already on its way has arrived by now; the sources' own
    // timers are the only things left that could still fire.
    QTest::qWait(QuietAfterStop);

    QCOMPARE(joined(source->eventsSince(emitted)), QString());
    // Released at once: by the time stopUpdates() returned.
    QCOMPARE(joined(unbalancedReferences(stopped)), QString());
}

void tst_Interop::providerKilled_data()
{
    QTest::addColumn<SourceUnderTest::Kind>("kind");
    QTest::addColumn<QStringList>("report");
    QTest::addColumn<QStringList>("outage");
    QTest::newRow("position") << SourceUnderTest::Position << QStringList {QStringLiteral("position")}
                              << QStringList {QStringLiteral("updateTimeout")};
    QTest::newRow("satellite") << SourceUnderTest::Satellite
                               << QStringList {QStringLiteral("satellites in view"), QStringLiteral("satellites in use")}
                               << QStringList {QStringLiteral("no satellites in view"), QStringLiteral("no satellites in use")};
}

void tst_Interop::providerKilled()
{
    QFETCH(SourceUnderTest::Kind, kind);
    QFETCH(QStringList, report);
    QFETCH(QStringList, outage);
    QVERIFY(createSource(kind));
    source->startUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(reports(report) >= 1, ReportsWithin);
    const qint64 gps = ownerPid(GpsService);
    QVERIFY(gps > 0);

    const int beforeKill = source->events().size();
    QCOMPARE(::kill(pid_t(gps), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(joined(withoutReports(source->eventsSince(beforeKill), report)), joined(outage),
                              OutageWithin);

    // A provider back on the bus: the master announces it again once it
    // reports itself available.
    const int beforeRestart = reports(report);
    QVERIFY(driver.interface()->startService(GpsService).isValid());
    QTRY_VERIFY_WITH_TIMEOUT(reports(report) >= beforeRestart + 2, ReportsWithin);
    const QString mismatch = reportMismatch();
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // One outage, however the master announces the new provider.
    QCOMPARE(joined(withoutReports(source->eventsSince(beforeKill), report)), joined(outage));
}

void tst_Interop::gpsdGoneIsOneOutage_data()
{
    providerKilled_data();
}

// gpsd dies while the GPS provider lives on: the provider says so by its
// status (error), and that is one outage, whatever follows.
void tst_Interop::gpsdGoneIsOneOutage()
{
    QFETCH(SourceUnderTest::Kind, kind);
    QFETCH(QStringList, report);
    QFETCH(QStringList, outage);
    QVERIFY(createSource(kind));
    source->startUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(reports(report) >= 1, ReportsWithin);
    const qint64 gps = ownerPid(GpsService);
    const qint64 gpsd = run.gpsdPid();
    QVERIFY(gps > 0 && gpsd > 0);

    const int beforeKill = source->events().size();
    QCOMPARE(::kill(pid_t(gpsd), SIGKILL), 0);
    QTRY_COMPARE_WITH_TIMEOUT(joined(withoutReports(source->eventsSince(beforeKill), report)), joined(outage),
                              OutageWithin);
    QString mark;
    QVERIFY(barrier(&mark));
    const QVector<Geoclue1Run::Message> messages = run.messagesBefore(mark);
    QVERIFY2(std::any_of(messages.cbegin(), messages.cend(),
                         [](const Geoclue1Run::Message &message) {
                             return message.type == QLatin1String("signal")
                                 && message.member == QLatin1String("StatusChanged")
                                 && message.path == QLatin1String("/org/freedesktop/Geoclue/Providers/Gpsd3");
                         }),
             "the GPS provider told no status");
    // Nothing more of it, for as long as a second report would take.
    QTest::qWait(1500);
    QCOMPARE(joined(withoutReports(source->eventsSince(beforeKill), report)), joined(outage));
}

// The GPS provider stalls for longer than QtDBus waits for an answer while
// a second source takes its reference: that reference is held all the
// same, and given back, so that the provider exits once both have stopped.
void tst_Interop::stalledProviderReleased()
{
    QVERIFY(createSource(SourceUnderTest::Position));
    source->startUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(reports({QStringLiteral("position")}) >= 1, ReportsWithin);
    const qint64 gps = ownerPid(GpsService);
    QVERIFY(gps > 0);

    QCOMPARE(::kill(pid_t(gps), SIGSTOP), 0);
    auto resume = qScopeGuard([gps] { ::kill(pid_t(gps), SIGCONT); });
    SourceUnderTest second(SourceUnderTest::Position);
    QVERIFY(second.isValid());
    second.startUpdates();
    // Past QtDBus's 25 s for the reference's answer.
    QTest::qWait(27000);
    resume.dismiss();
    QCOMPARE(::kill(pid_t(gps), SIGCONT), 0);
    QTRY_VERIFY_WITH_TIMEOUT(second.events().contains(QStringLiteral("position")), ReportsWithin);

    source->stopUpdates();
    second.stopUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(!Geoclue1Run::isRunning(gps), ExitWithin);
}

// gpsd dies: the GPS gives no fix any more. The outage is told; a stop and a
// start watch for a first fix anew: the stored fix at once, then, with no
// fix coming, the time-out.
void tst_Interop::restartAfterOutageTimesOut()
{
    QVERIFY(createSource(SourceUnderTest::Position));
    source->startUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(reports({QStringLiteral("position")}) >= 1, ReportsWithin);
    const qint64 gpsd = run.gpsdPid();
    QVERIFY(gpsd > 0);
    const int beforeKill = source->events().size();
    QCOMPARE(::kill(pid_t(gpsd), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(source->eventsSince(beforeKill).contains(QStringLiteral("updateTimeout")), ReportsWithin);

    source->stopUpdates();
    const int beforeRestart = source->events().size();
    source->startUpdates();
    // The first fix is overdue 3 s after the start.
    QTRY_COMPARE_WITH_TIMEOUT(joined(source->eventsSince(beforeRestart)),
                              joined({QStringLiteral("position"), QStringLiteral("updateTimeout")}),
                              3000 + OutageWithin);
}

void tst_Interop::releaseAfterProviderDied_data()
{
    kindsWithReports();
}

void tst_Interop::releaseAfterProviderDied()
{
    QFETCH(SourceUnderTest::Kind, kind);
    QFETCH(QStringList, report);
    QVERIFY(createSource(kind));
    source->startUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(reports(report) >= 1, ReportsWithin);
    const qint64 gps = ownerPid(GpsService);
    QVERIFY(gps > 0);

    const QString plugin = QDBusConnection::sessionBus().baseService();
    const QStringList before = activationsBy(plugin);
    QCOMPARE(::kill(pid_t(gps), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!Geoclue1Run::isRunning(gps) && ownerPid(GpsService) != gps, ExitWithin);

    source->stopUpdates();
    source->destroy();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QString released;
    QVERIFY(barrier(&released));

    // The master's own release may start a provider: that one is not ours.
    QCOMPARE(joined(activationsBy(plugin)), joined(before));
}

void tst_Interop::stderrClean()
{
    QVERIFY(startClient({QStringLiteral("--reports"), QStringLiteral("3"), QStringLiteral("position"),
                         QStringLiteral("satellite")}));
    const qint64 pid = client->processId();
    QVERIFY(client->waitForFinished(ClientRunsWithin));
    const QString errors = clientErrors();
    const QStringList lines = clientLines();

    QCOMPARE(client->exitStatus(), QProcess::NormalExit);
    QCOMPARE(client->exitCode(), 0);
    QVERIFY2(lines.filter(QRegularExpression(QStringLiteral("^\\d+ destroyed$"))).size() == 1,
             qPrintable(lines.join(QLatin1Char('\n'))));
    // The client's first call started the master.
    bool activatedByClient = false;
    for (const Geoclue1Run::Activation &activation : run.activations())
        activatedByClient |= activation.service == MasterService && activation.requesterPid == pid;
    QVERIFY(activatedByClient);

    QCOMPARE(errors, QString());
}

void tst_Interop::hungMaster_data()
{
    QTest::addColumn<SourceUnderTest::Kind>("kind");
    QTest::addColumn<QString>("failure");
    QTest::newRow("position") << SourceUnderTest::Position << QStringLiteral("error UnknownSourceError");
    QTest::newRow("satellite") << SourceUnderTest::Satellite << QStringLiteral("error UnknownSourceError");
}

void tst_Interop::hungMaster()
{
    QFETCH(SourceUnderTest::Kind, kind);
    QFETCH(QString, failure);
    QVERIFY(driver.interface()->startService(MasterService).isValid());
    const qint64 master = ownerPid(MasterService);
    QVERIFY(master > 0);
    QCOMPARE(::kill(pid_t(master), SIGSTOP), 0);
    stoppedMaster = master;

    // In a process of its own: a startUpdates() that blocks would block this
    // test for the whole bus time-out.
    const QString name = SourceUnderTest::kindName(kind);
    QVERIFY(startClient({name}));
    const QRegularExpression started(QStringLiteral("^(\\d+) %1 started ([0-9.]+)$").arg(name));
    QTRY_VERIFY_WITH_TIMEOUT(!clientLines().filter(started).isEmpty(), 3000);
    const QRegularExpressionMatch call = started.match(clientLines().filter(started).first());
    QVERIFY2(call.captured(2).toDouble() < ReturnsAtOnce, qPrintable(call.captured(0)));

    // Before it the source may say once that no reports come (an outage
    // after its update interval), but the failure is the master's answer.
    const QRegularExpression error(QStringLiteral("^(\\d+) %1 (error .*)$").arg(name));
    QTRY_VERIFY_WITH_TIMEOUT(!clientLines().filter(error).isEmpty(), BusTimeout + 5000);
    const QRegularExpressionMatch reported = error.match(clientLines().filter(error).first());
    QCOMPARE(reported.captured(2), failure);
    QVERIFY2(reported.captured(1).toLongLong() - call.captured(1).toLongLong() <= BusTimeout + 2000,
             qPrintable(reported.captured(0)));
    // The critical message names the real cause.
    QTRY_VERIFY_WITH_TIMEOUT(clientErrors().contains(QLatin1String("org.freedesktop.DBus.Error.NoReply")), EventWithin);
}

void tst_Interop::quickCyclesLeaveNoClient_data()
{
    QTest::addColumn<SourceUnderTest::Kind>("kind");
    QTest::addColumn<bool>("destroy");

    for (SourceUnderTest::Kind kind : {SourceUnderTest::Position, SourceUnderTest::Satellite}) {
        const QString name = SourceUnderTest::kindName(kind);
        QTest::addRow("%s, stopped", qPrintable(name)) << kind << false;
        QTest::addRow("%s, destroyed", qPrintable(name)) << kind << true;
    }
}

// Started and stopped (or destroyed) before the master has answered
// "Create": each client the master makes is given back all the same, and
// the master frees it. None is left among the master's nodes.
void tst_Interop::quickCyclesLeaveNoClient()
{
    QFETCH(SourceUnderTest::Kind, kind);
    QFETCH(bool, destroy);

    QVERIFY(createSource(kind));
    for (int i = 0; i < QuickCycles; ++i) {
        if (destroy && i > 0)
            QVERIFY(createSource(kind));
        source->startUpdates();
        if (destroy)
            source->destroy();
        else
            source->stopUpdates();
    }

    // Judged by the master's nodes below, whatever the plugin sent.
    QString given;
    static_cast<void>(QTest::qWaitFor([&] {
        return barrier(&given) && pluginCalls(given, QStringLiteral("RemoveReference"), ClientPathPrefix) >= QuickCycles;
    }, GivenBackWithin));
    QCOMPARE(pluginCalls(given, QStringLiteral("Create"), MasterPath), QuickCycles);
    // Asked after the barrier: the master has had every call before it.
    QCOMPARE(joined(masterClients()), QString());
    QCOMPARE(pluginCalls(given, QStringLiteral("AddReference"), ClientPathPrefix), QuickCycles);
}

bool tst_Interop::createSource(SourceUnderTest::Kind kind)
{
    source.reset(new SourceUnderTest(kind));
    return source->isValid();
}

int tst_Interop::reports(const QStringList &report) const
{
    return source->events().count(report.first());
}

// The first report that is not what the walk and the GPS provider give, or
// an empty string.
QString tst_Interop::reportMismatch() const
{
    for (const QGeoPositionInfo &fix : source->fixes()) {
        const QString mismatch = fixMismatch(fix);
        if (!mismatch.isEmpty())
            return mismatch;
    }
    const auto inView = source->satellitesInView();
    const auto inUse = source->satellitesInUse();
    for (int i = 0; i < inView.size() && i < inUse.size(); ++i) {
        // Empty lists say that reports stopped: an outage, not a report.
        if (inView.at(i).isEmpty() && inUse.at(i).isEmpty())
            continue;
        const QString mismatch = satelliteMismatch(inView.at(i), inUse.at(i));
        if (!mismatch.isEmpty())
            return mismatch;
    }
    return QString();
}

// The GPS provider hands gpsd's speed on in m/s, where Geoclue says knots:
// the fix has the walk's own speed, in m/s.
QString tst_Interop::velocityMismatch(const QGeoPositionInfo &fix) const
{
    const WalkLog::Epoch *epoch = walk.epochAt(fix.timestamp().toUTC());
    if (!epoch)
        return QStringLiteral("a fix at %1, a time the walk does not have").arg(fix.timestamp().toUTC().toString(Qt::ISODate));
    const double knot = 1852.0 / 3600;
    const double expectedSpeed = epoch->speed * knot;
    const double speed = fix.hasAttribute(QGeoPositionInfo::GroundSpeed) ? fix.attribute(QGeoPositionInfo::GroundSpeed)
                                                                         : qQNaN();
    const double direction = fix.hasAttribute(QGeoPositionInfo::Direction) ? fix.attribute(QGeoPositionInfo::Direction)
                                                                           : qQNaN();
    if (!isClose(speed, expectedSpeed, 1e-3) || !isClose(direction, epoch->course, 1e-6)) {
        return QStringLiteral("the fix at %1 has speed %2 m/s, direction %3; the provider's are %4, %5")
            .arg(epoch->time.toString(Qt::ISODate)).arg(speed).arg(direction).arg(expectedSpeed).arg(epoch->course);
    }
    return QString();
}

QString tst_Interop::fixMismatch(const QGeoPositionInfo &fix) const
{
    const WalkLog::Epoch *epoch = walk.epochAt(fix.timestamp().toUTC());
    if (!epoch)
        return QStringLiteral("a fix at %1, a time the walk does not have").arg(fix.timestamp().toUTC().toString(Qt::ISODate));
    const QGeoCoordinate coordinate = fix.coordinate();
    if (!isClose(coordinate.latitude(), epoch->latitude, SameDegrees)
        || !isClose(coordinate.longitude(), epoch->longitude, SameDegrees)
        || !isClose(coordinate.altitude(), epoch->altitude, SameMetres)) {
        return QStringLiteral("the fix at %1 is %2, %3, %4 m; the walk has %5, %6, %7 m")
            .arg(epoch->time.toString(Qt::ISODate))
            .arg(coordinate.latitude(), 0, 'f', 7).arg(coordinate.longitude(), 0, 'f', 7).arg(coordinate.altitude())
            .arg(epoch->latitude, 0, 'f', 7).arg(epoch->longitude, 0, 'f', 7).arg(epoch->altitude);
    }
    const double horizontal = fix.attribute(QGeoPositionInfo::HorizontalAccuracy);
    const double vertical = fix.attribute(QGeoPositionInfo::VerticalAccuracy);
    if (!isClose(horizontal, GpsHorizontalAccuracy, 0) || !isClose(vertical, GpsVerticalAccuracy, 0)) {
        return QStringLiteral("the fix at %1 has accuracy %2 m, %3 m; the provider gives %4 m, %5 m")
            .arg(epoch->time.toString(Qt::ISODate)).arg(horizontal).arg(vertical)
            .arg(GpsHorizontalAccuracy).arg(GpsVerticalAccuracy);
    }
    return QString();
}

QString tst_Interop::satelliteMismatch(const QList<QGeoSatelliteInfo> &inView,
                                       const QList<QGeoSatelliteInfo> &inUse) const
{
    if (prns(inView) != walk.satellitesInView() || prns(inUse) != walk.satellitesInUse()) {
        return QStringLiteral("satellites in view %1, in use %2; the walk has %3 and %4")
            .arg(text(prns(inView)), text(prns(inUse)), text(walk.satellitesInView()), text(walk.satellitesInUse()));
    }
    // The GPS provider sends (prn, azimuth, elevation, snr): each angle
    // reaches the application where it belongs.
    const QMap<int, WalkLog::SkyPosition> sky = walk.sky();
    for (const QGeoSatelliteInfo &satellite : inView) {
        const WalkLog::SkyPosition expected = sky.value(satellite.satelliteIdentifier());
        const double elevation = satellite.attribute(QGeoSatelliteInfo::Elevation);
        const double azimuth = satellite.attribute(QGeoSatelliteInfo::Azimuth);
        if (elevation != expected.elevation || azimuth != expected.azimuth
            || satellite.satelliteSystem() != QGeoSatelliteInfo::GPS) {
            return QStringLiteral("satellite %1 (system %2) at elevation %3, azimuth %4; the walk has %5, %6 (GPS)")
                .arg(satellite.satelliteIdentifier()).arg(int(satellite.satelliteSystem()))
                .arg(elevation).arg(azimuth).arg(expected.elevation).arg(expected.azimuth);
        }
    }
    return QString();
}

// Once this holds, the monitor's log holds every message the plugin's
// connection sent before it.
bool tst_Interop::barrier(QString *barrier)
{
    *barrier = run.sendBarrier(QDBusConnection::sessionBus());
    return QTest::qWaitFor([&] { return run.monitorHas(*barrier); }, 5000);
}

// The plugin's references that it took and did not give back, by object
// path ("<path> +1"), as the bus carried them up to the barrier.
QStringList tst_Interop::unbalancedReferences(const QString &barrier) const
{
    const QString plugin = QDBusConnection::sessionBus().baseService();
    QMap<QString, int> held;
    for (const Geoclue1Run::Message &message : run.messagesBefore(barrier)) {
        if (message.type != QLatin1String("method call") || message.sender != plugin)
            continue;
        if (message.member == QLatin1String("AddReference"))
            ++held[message.path];
        else if (message.member == QLatin1String("RemoveReference"))
            --held[message.path];
    }
    QStringList result;
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        if (it.value() != 0)
            result.append(QStringLiteral("%1 %2%3").arg(it.key(), it.value() > 0 ? QStringLiteral("+") : QString()).arg(it.value()));
    }
    return result;
}

// The plugin's calls of one member on paths that begin with pathPrefix, as
// the bus carried them up to the barrier.
int tst_Interop::pluginCalls(const QString &barrier, const QString &member, const QString &pathPrefix) const
{
    const QString plugin = QDBusConnection::sessionBus().baseService();
    int count = 0;
    for (const Geoclue1Run::Message &message : run.messagesBefore(barrier)) {
        count += message.type == QLatin1String("method call") && message.sender == plugin
                 && message.member == member && message.path.startsWith(pathPrefix);
    }
    return count;
}

// The client objects the master holds now, by its own introspection.
QStringList tst_Interop::masterClients() const
{
    const QDBusMessage answer = driver.call(QDBusMessage::createMethodCall(
        MasterService, MasterPath, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")));
    if (answer.type() != QDBusMessage::ReplyMessage)
        return {QStringLiteral("no introspection: ") + answer.errorMessage()};
    static const QRegularExpression node(QStringLiteral("<node name=\"(client[^\"]*)\""));
    QStringList clients;
    auto match = node.globalMatch(answer.arguments().value(0).toString());
    while (match.hasNext())
        clients.append(match.next().captured(1));
    return clients;
}

QStringList tst_Interop::activationsBy(const QString &requester) const
{
    QStringList result;
    for (const Geoclue1Run::Activation &activation : run.activations()) {
        if (activation.requester == requester)
            result.append(activation.service);
    }
    return result;
}

qint64 tst_Interop::ownerPid(const QString &service) const
{
    const QDBusReply<uint> pid = driver.interface()->servicePid(service);
    return pid.isValid() ? pid.value() : 0;
}

bool tst_Interop::startClient(const QStringList &arguments)
{
    client.reset(new QProcess);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GEOCLUE_PLUGIN_DIR"), QStringLiteral(GEOCLUE_PLUGIN_DIR));
    // An application's defaults: no debug output, no QtTest.
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    environment.remove(QStringLiteral("QT_QTESTLIB_RUNNING"));
    client->setProcessEnvironment(environment);
    client->start(QStringLiteral(INTEROP_CLIENT), arguments);
    return client->waitForStarted();
}

QStringList tst_Interop::clientLines()
{
    clientOutput += client->readAllStandardOutput();
    return QString::fromUtf8(clientOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString tst_Interop::clientErrors()
{
    clientErrorOutput += client->readAllStandardError();
    return QString::fromLocal8Bit(clientErrorOutput);
}

QTEST_GUILESS_MAIN(tst_Interop)
#include "tst_interop.moc"
