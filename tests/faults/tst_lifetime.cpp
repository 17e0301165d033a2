#include "bussignalcatcher.h"
#include "qgeopositioninfosourcegeocluemaster.h"
#include "qgeosatelliteinfosourcegeocluemaster.h"
#include "standin.h"

#include <QtCore/QProcess>
#include <QtCore/QScopedPointer>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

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
// first report.
struct Source
{
    explicit Source(bool satellite)
    {
        if (satellite) {
            auto *source = new QGeoSatelliteInfoSourceGeoclueMaster;
            QObject::connect(source, &QGeoSatelliteInfoSource::satellitesInUseUpdated, [this] { ++reports; });
            object.reset(source);
            start = [source] { source->startUpdates(); };
            stop = [source] { source->stopUpdates(); };
        } else {
            auto *source = new QGeoPositionInfoSourceGeoclueMaster;
            QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, [this] { ++reports; });
            object.reset(source);
            start = [source] { source->startUpdates(); };
            stop = [source] { source->stopUpdates(); };
        }
    }

    QScopedPointer<QObject> object;
    std::function<void()> start;
    std::function<void()> stop;
    int reports = 0;
};

} // namespace

// On the bus with activation: nothing of Geoclue runs until the plugin calls
// it, and each name is a process of its own that a test may kill.
class tst_Lifetime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void startupLeavesStderrClean();
    void releaseStartsNothing_data();
    void releaseStartsNothing();

private:
    void kill(const QString &name);

    StandIn master;
    StandIn provider;
    QScopedPointer<QTemporaryDir> dataDir;
};

void tst_Lifetime::initTestCase()
{
    master.attach(QStringLiteral("master"));
    provider.attach(QStringLiteral("provider"));
    // Reports twice a second from every provider that is started.
    QVERIFY(StandIn::setActivationSetup(QStringLiteral("provider"), QStringLiteral("SetPeriodicReports 500 500")));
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
        QTRY_COMPARE(StandIn::activations(StandIn::masterService, self), masterStarts + 1);
        QVERIFY(master.waitForCall(QStringLiteral("PositionStart")));
    }
}

QTEST_GUILESS_MAIN(tst_Lifetime)
#include "tst_lifetime.moc"
