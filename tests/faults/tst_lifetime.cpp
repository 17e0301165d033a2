// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "bussignalcatcher.h"
#include "messagelog.h"
#include "positionfailurespy.h"
#include "qgeopositioninfosourcegeocluemaster.h"
#include "qgeosatelliteinfosourcegeocluemaster.h"
#include "standin.h"
#include "testwaits.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QScopedPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusReply>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <csignal>

namespace {

QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

bool registered(const QString &name)
{
    return bus().interface()->isServiceRegistered(name);
}

// Position or satellite source, started, stopped, told apart by their
// first report; an outage is a time-out, or empty lists.
struct Source
{
    explicit Source(bool satellite, int updateInterval = 0)
    {
        if (satellite) {
            auto *source = new QGeoSatelliteInfoSourceGeoclueMaster;
            source->setUpdateInterval(updateInterval);
            QObject::connect(source, &QGeoSatelliteInfoSource::satellitesInUseUpdated,
                             [this](const QList<QGeoSatelliteInfo> &inUse) { ++(inUse.isEmpty() ? outages : reports); });
            object.reset(source);
            start = [source] { source->startUpdates(); };
            stop = [source] { source->stopUpdates(); };
        } else {
            auto *source = new QGeoPositionInfoSourceGeoclueMaster;
            source->setUpdateInterval(updateInterval);
            QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, [this] { ++reports; });
            failures.reset(new PositionFailureSpy(source));
            QObject::connect(failures.data(), &PositionFailureSpy::timedOut, [this] { ++outages; });
            object.reset(source);
            start = [source] { source->startUpdates(); };
            stop = [source] { source->stopUpdates(); };
        }
    }

    QScopedPointer<QObject> object;
    QScopedPointer<PositionFailureSpy> failures;
    std::function<void()> start;
    std::function<void()> stop;
    int reports = 0;
    int outages = 0;
};

// SIGKILL to the name's owner, and back once the bus has dropped the name:
// this thread's event loop does not run in between.
bool killUnseen(const QString &name)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    const QDBusReply<uint> pid = bus->servicePid(name);
    if (!pid.isValid() || ::kill(pid_t(pid.value()), SIGKILL) != 0)
        return false;
    const QDeadlineTimer deadline(5000);
    while (bus->isServiceRegistered(name).value()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

} // namespace

// On the bus with activation: nothing of Geoclue runs until the plugin calls
// it, and each name is a process of its own that a test may kill.
class tst_Lifetime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startupLeavesStderrClean();
    void releaseStartsNothing_data();
    void releaseStartsNothing();
    void ownerDiesBeforeItsAnswerIsRead_data();
    void ownerDiesBeforeItsAnswerIsRead();

private:
    void kill(const QString &name);

    StandIn master;
    StandIn provider;
    QScopedPointer<QTemporaryDir> dataDir;
};

namespace {
// Reports twice a second from every provider that is started.
const QString ProviderSetup = QStringLiteral("SetPeriodicReports 500 500");
}

void tst_Lifetime::initTestCase()
{
    master.attach(QStringLiteral("master"));
    provider.attach(QStringLiteral("provider"));
    QVERIFY(StandIn::setActivationSetup(QStringLiteral("provider"), ProviderSetup));
}

void tst_Lifetime::cleanup()
{
    QVERIFY(StandIn::setActivationSetup(QStringLiteral("provider"), ProviderSetup));
}

void tst_Lifetime::init()
{
    kill(StandIn::masterService);
    kill(StandIn::providerService);
    dataDir.reset(new QTemporaryDir);
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir->path()));
}

void tst_Lifetime::kill(const QString &name)
{
    StandIn &process = name == StandIn::masterService ? master : provider;
    if (registered(name))
        QVERIFY(process.killService(name));
}

// An application that starts both sources before its event loop, on a bus
// where its first call starts the master, sees no QtDBus warning and no
// message of the plugin, through reports, stop and destruction.
void tst_Lifetime::startupLeavesStderrClean()
{
    QProcess client;
    client.start(QStringLiteral(GEOCLUE_STARTUP_CLIENT), QStringList());
    QVERIFY(client.waitForFinished(15000));
    const QString out = QString::fromLocal8Bit(client.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(client.readAllStandardError());
    QCOMPARE(client.exitCode(), 0);
    QVERIFY2(out.contains(QLatin1String("\nfix\n")) && out.contains(QLatin1String("\nsatellites\n")), qPrintable(out));
    QVERIFY2(errors.isEmpty(), qPrintable(errors));

    // The client's own call started the master.
    const QString self = out.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char(' '), 1);
    QCOMPARE(StandIn::activationRequesters(StandIn::masterService).last(), self);
}

void tst_Lifetime::releaseStartsNothing_data()
{
    QTest::addColumn<bool>("satellite");
    QTest::addColumn<bool>("masterDies");
    QTest::addColumn<bool>("providerDies");

    for (bool satellite : {false, true}) {
        const char *kind = satellite ? "satellite" : "position";
        QTest::addRow("%s: provider died", kind) << satellite << false << true;
        QTest::addRow("%s: master died", kind) << satellite << true << false;
        QTest::addRow("%s: both died", kind) << satellite << true << true;
    }
}

// Giving up a reference on a process that has died must not make the bus
// start a new one: it would have no reference to drop, and run on.
void tst_Lifetime::releaseStartsNothing()
{
    QFETCH(bool, satellite);
    QFETCH(bool, masterDies);
    QFETCH(bool, providerDies);

    const QString self = bus().baseService();
    Source source(satellite);
    source.start();
    QTRY_VERIFY_WITH_TIMEOUT(source.reports > 0, 5000);
    const int masterStarts = StandIn::activations(StandIn::masterService, self);
    const int providerStarts = StandIn::activations(StandIn::providerService, self);

    // Killed, and released at once, before the loss can have been noticed.
    if (masterDies)
        kill(StandIn::masterService);
    if (providerDies)
        kill(StandIn::providerService);
    QElapsedTimer clock;
    clock.start();
    source.stop();
    source.object.reset();
    QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));

    // A round trip to the bus after anything the release could have sent.
    QTest::qWait(300);
    BusSignalCatcher::roundTrip();
    QCOMPARE(StandIn::activations(StandIn::masterService, self), masterStarts);
    QCOMPARE(StandIn::activations(StandIn::providerService, self), providerStarts);
    QCOMPARE(registered(StandIn::masterService), !masterDies);
    // The provider the master itself started stays the master's business.
    if (providerDies && masterDies)
        QVERIFY(!registered(StandIn::providerService));

    // A master that died is replaced by the next start, which needs it.
    if (masterDies) {
        Source next(satellite);
        next.start();
        QTRY_COMPARE_WITH_TIMEOUT(StandIn::activations(StandIn::masterService, self), masterStarts + 1, EventWithin);
        QVERIFY(master.waitForCall(QStringLiteral("PositionStart")));
    }
}

void tst_Lifetime::ownerDiesBeforeItsAnswerIsRead_data()
{
    QTest::addColumn<bool>("satellite");

    QTest::newRow("position") << false;
    QTest::newRow("satellite") << true;
}

// A provider that dies right after it answered the reference, before this
// process has read the answer: the source tells the outage at once, not
// when its first report is overdue.
void tst_Lifetime::ownerDiesBeforeItsAnswerIsRead()
{
    QFETCH(bool, satellite);
    // The plugin's own account of the run, for a failure to show: this row
    // failed once in a dozen CI runs on a loaded machine, and did not again
    // in a hundred runs by hand.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.positioning.geoclue.debug=true"));
    const auto quiet = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    MessageLog log;

    // Our own call, answered later than the reference on the same connection:
    // once it is back, the reference's answer waits here, unread. The
    // source's questions behind the reference die with the provider.
    QVERIFY(StandIn::setActivationSetup(
        QStringLiteral("provider"),
        QStringLiteral("SetReplyDelay AddReference 300; SetReplyDelay GetStatus 600; SetReplyDelay GetPosition 5000; "
                       "SetReplyDelay GetVelocity 5000; SetReplyDelay GetSatellite 5000")));
    // No report is overdue for a long while.
    Source source(satellite, 10000);
    source.start();
    QVERIFY(StandIn::waitForService(StandIn::providerService));
    QVERIFY(provider.waitForCall(QStringLiteral("AddReference")));
    const QDBusMessage later = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(StandIn::providerService, StandIn::providerPath, StandIn::geoclueInterface,
                                       QStringLiteral("GetStatus")));
    QCOMPARE(later.type(), QDBusMessage::ReplyMessage);
    QVERIFY(killUnseen(StandIn::providerService));

    // Well before the first report is overdue (10 s for the position source,
    // 15 s for the satellite source), which is when a missed exit would show;
    // reading the answer, watching the owner and asking the bus have taken
    // more than 2 s on two cores under the sanitizers.
    QTRY_VERIFY2_WITH_TIMEOUT(source.outages == 1,
                              qPrintable(QStringLiteral("%1 outages; the plugin's log:\n").arg(source.outages)
                                         + log.texts(QtDebugMsg).join(QLatin1Char('\n'))),
                              5000);
    QCOMPARE(source.reports, 0);
}

QTEST_GUILESS_MAIN(tst_Lifetime)
#include "tst_lifetime.moc"
