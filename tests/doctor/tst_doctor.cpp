// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "standin.h"
#include "wireshapes.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QtTest>

#include <csignal>

namespace {

// Short runs: every scenario shows itself within a few seconds.
const QString timeout = QStringLiteral("3");
// Upper bound in milliseconds for one wait on the doctor, far above the few seconds a run should
// take, so that reaching it means a hang and not a slow machine.
const int runLimitMs = 40000;

// How the stand-in is set up for a row, and what happens while it runs.
enum class Scenario {
    Healthy,
    NoStandIn,
    NoProviderNamed,
    ProviderNotRunning,
    ProviderErrors,
    SwitchedOff,
    NoSatellites,
    WeakSatellites,
    StrongSatellites,
    FixesStop,
};

// Selects the folders in the doctor's QT_PLUGIN_PATH. The last two values put another folder first
// and keep the installed one second.
enum class PluginPath { Installed, ClashFirst, RivalRanked };

// initTestCase() writes this into the folder that environment() passes as GEOCLUE_PROVIDERS_DIR.
// The two Interfaces literals form one line, since the first ends without a line break.
const char providerFile[] =
    "[Geoclue Provider]\n"
    "Name=StandIn\n"
    "Service=org.freedesktop.Geoclue.Providers.StandIn\n"
    "Path=/org/freedesktop/Geoclue/Providers/StandIn\n"
    "Interfaces=org.freedesktop.Geoclue.Position;org.freedesktop.Geoclue.Velocity;"
    "org.freedesktop.Geoclue.Satellite;\n"
    "Accuracy=Detailed\n"
    "Requires=RequiresGPS\n"
    "Provides=ProvidesUpdates\n";

// Builds the arguments of one SatelliteChanged signal. The records share the signal value, so it
// alone separates a weak report from a strong one: for prn 3 and signal 20 the record is {3, 33,
// 180, 20}.
QVariantList satelliteReport(int signal)
{
    QList<WireSatellite> records;
    for (int prn = 1; prn <= 5; ++prn)
        records.append({prn, 30 + prn, 60 * prn, signal});
    // The 4 and the 5 equal the lengths of the two lists after them and have to change with them.
    // fromValue() keeps each list as a single typed argument.
    return {0, 4, 5, QVariant::fromValue(QList<int>{1, 2, 3, 4}), QVariant::fromValue(records)};
}

} // namespace

// addColumn() and QFETCH need these enums known to the meta-type system. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(PluginPath)

class tst_Doctor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void exitStatusNamesTheFault_data();
    void exitStatusNamesTheFault();
    void interruptGivesEverythingBack();
    void jsonCarriesTheSameStatus();
    void wrongUsage();
    void noSessionBus();

private:
    bool prepare(Scenario scenario);
    QProcessEnvironment environment(PluginPath path) const;
    QProcess *startDoctor(const QStringList &arguments, const QProcessEnvironment &environment);
    void duringRun(Scenario scenario, QProcess *doctor);
    bool referencesBalanced();

    // Shared by the tests: prepare() starts it and cleanup() stops it, so it is started anew for
    // each scenario that needs it.
    StandIn standIn;
    QTemporaryDir tree;
    bool standInRunning = false;
};

// Runs once before the first test, and a failure here keeps the others from running. The tree it
// builds is shared by all of them.
void tst_Doctor::initTestCase()
{
    registerWireShapes();
    QVERIFY(tree.isValid());
    // An installed tree: the providers' folder as Geoclue installs it, the
    // plugin in a Qt plugin folder.
    const QString providers = tree.filePath(QStringLiteral("usr/share/geoclue-providers"));
    const QString position = tree.filePath(QStringLiteral("usr/lib/qt/plugins/position"));
    const QString clash = tree.filePath(QStringLiteral("opt/other/plugins/position"));
    QVERIFY(QDir().mkpath(providers) && QDir().mkpath(position) && QDir().mkpath(clash));
    QFile file(providers + QStringLiteral("/geoclue-standin.provider"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(providerFile);
    // Closing flushes the text, so the doctor, a separate process, reads the whole file.
    file.close();
    QVERIFY(QFile::copy(QStringLiteral(GEOCLUE_PLUGIN_FILE), position + QStringLiteral("/libqtposition_geoclue.so")));
    // Another package's file under the same key, met first.
    QVERIFY(QFile::copy(QStringLiteral(GEOCLUE_PLUGIN_FILE), clash + QStringLiteral("/libgeoclue_other.so")));
}

// Qt Test calls this after each test function and each data row, also when a check failed and the
// test returned early.
void tst_Doctor::cleanup()
{
    if (standInRunning)
        standIn.stop();
    standInRunning = false;
    // Saved state, such as a last known position, must not reach the next row.
    QDir(tree.filePath(QStringLiteral("data"))).removeRecursively();
}

// Starts from the test's own environment, so whatever is not replaced here, the session bus
// address included, reaches the doctor unchanged.
QProcessEnvironment tst_Doctor::environment(PluginPath path) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString installed = tree.filePath(QStringLiteral("usr/lib/qt/plugins"));
    QString pluginPath = installed;
    // Qt searches the entries in order and looks for a "position" folder below each. ClashFirst
    // gives "<tree>/opt/other/plugins:<tree>/usr/lib/qt/plugins"; for the rival, path() drops the
    // last part of its folder name to get the same level.
    if (path == PluginPath::ClashFirst)
        pluginPath = tree.filePath(QStringLiteral("opt/other/plugins")) + QLatin1Char(':') + installed;
    else if (path == PluginPath::RivalRanked)
        pluginPath = QFileInfo(QStringLiteral(GEOCLUE_RIVAL_PLUGIN_DIR)).path() + QLatin1Char(':') + installed;
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), pluginPath);
    env.insert(QStringLiteral("GEOCLUE_PROVIDERS_DIR"), tree.filePath(QStringLiteral("usr/share/geoclue-providers")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), tree.filePath(QStringLiteral("data")));
    // The doctor is an application, not a test: the plugin is not hidden from it.
    env.remove(QStringLiteral("QT_QTESTLIB_RUNNING"));
    return env;
}

// Has to run before startDoctor(), so that the doctor meets the scenario from its first call.
// False means that a set-up step failed.
bool tst_Doctor::prepare(Scenario scenario)
{
    if (scenario == Scenario::NoStandIn)
        return true;
    if (!standIn.start())
        return false;
    standInRunning = true;
    switch (scenario) {
    // FixesStop starts out the same as Healthy; duringRun() brings the fault later.
    case Scenario::Healthy:
    case Scenario::FixesStop:
        return standIn.setPeriodicReports(1000, 500);
    // Already answered above. Listing it keeps the switch complete without a default, so a
    // compiler can warn about a scenario left out.
    case Scenario::NoStandIn:
        return true;
    case Scenario::NoProviderNamed:
        return standIn.setProvider(QString(), QString(), QString(), QString());
    case Scenario::ProviderNotRunning:
        return standIn.setProvider(QStringLiteral("Gone"), QStringLiteral("Gone provider"),
                                   QStringLiteral("org.freedesktop.Geoclue.Providers.Gone"),
                                   QStringLiteral("/org/freedesktop/Geoclue/Providers/Gone"));
    case Scenario::ProviderErrors:
        return standIn.setReplyError(QStringLiteral("GetStatus"), QStringLiteral("org.freedesktop.Geoclue.Error.Failed"),
                                     QStringLiteral("broken"));
    case Scenario::SwitchedOff:
        return standIn.setStatus(1);
    // These three differ only in what duringRun() sends: nothing, signal 20 or signal 40, for
    // statuses 15, 16 and 17.
    case Scenario::NoSatellites:
    case Scenario::WeakSatellites:
    case Scenario::StrongSatellites:
        return standIn.setFirstFixDelay(-1);
    }
    return false;
}

// Does not wait for the process to start; callers do. The test object is the parent, so the
// process object lives until that is destroyed.
QProcess *tst_Doctor::startDoctor(const QStringList &arguments, const QProcessEnvironment &environment)
{
    auto *doctor = new QProcess(this);
    doctor->setProcessEnvironment(environment);
    // Keeps messages on stderr out of the standard output, which one test parses as JSON.
    doctor->setProcessChannelMode(QProcess::SeparateChannels);
    doctor->start(QStringLiteral(GEOCLUE_DOCTOR), arguments);
    return doctor;
}

// Satellites sent while the doctor's sources listen; the kill of the
// provider once a fix has come.
void tst_Doctor::duringRun(Scenario scenario, QProcess *doctor)
{
    // The other scenarios are complete after prepare(). Nothing is returned here, so a wait that
    // fails below shows only in the caller's check of the exit status.
    if (scenario != Scenario::WeakSatellites && scenario != Scenario::StrongSatellites
        && scenario != Scenario::FixesStop)
        return;
    // The master's client and the two sources hold their references.
    if (!standIn.waitForCall(QStringLiteral("AddReference"), 3))
        return;
    QTest::qWait(300);
    if (scenario == Scenario::FixesStop) {
        standIn.killService(StandIn::providerService);
        return;
    }
    const QVariantList report = satelliteReport(scenario == Scenario::WeakSatellites ? 20 : 40);
    // Repeats the report until the doctor ends. waitForFinished() sets the pace and also lets
    // QProcess notice the exit; without it state() would stay at Running.
    while (doctor->state() == QProcess::Running) {
        standIn.emitSignal(StandIn::providerService, StandIn::providerPath, StandIn::satelliteInterface,
                           QStringLiteral("SatelliteChanged"), report);
        doctor->waitForFinished(400);
    }
}

// Every reference taken, the doctor's own client's and the plugin's, given
// back once the doctor has gone.
bool tst_Doctor::referencesBalanced()
{
    // Polls for up to three seconds, since releases may be handled after the process has ended.
    // Both lists must be empty in the same pass.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 3000) {
        if (standIn.references(StandIn::masterService).isEmpty()
            && standIn.references(StandIn::providerService).isEmpty())
            return true;
        QTest::qWait(50);
    }
    // The caller sees only false, so the references still held are printed here.
    qWarning() << "master" << standIn.references(StandIn::masterService) << "provider"
               << standIn.references(StandIn::providerService);
    return false;
}

void tst_Doctor::exitStatusNamesTheFault_data()
{
    // Each row streams its values in this column order, and the types must match those in QFETCH.
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<PluginPath>("pluginPath");
    QTest::addColumn<int>("status");

    QTest::newRow("a fix came") << Scenario::Healthy << PluginPath::Installed << 0;
    QTest::newRow("no master") << Scenario::NoStandIn << PluginPath::Installed << 11;
    QTest::newRow("no provider named") << Scenario::NoProviderNamed << PluginPath::Installed << 12;
    QTest::newRow("provider not running") << Scenario::ProviderNotRunning << PluginPath::Installed << 13;
    QTest::newRow("provider errors") << Scenario::ProviderErrors << PluginPath::Installed << 13;
    QTest::newRow("switched off") << Scenario::SwitchedOff << PluginPath::Installed << 14;
    QTest::newRow("no satellites (time-out)") << Scenario::NoSatellites << PluginPath::Installed << 15;
    QTest::newRow("weak satellites") << Scenario::WeakSatellites << PluginPath::Installed << 16;
    QTest::newRow("strong satellites, no fix") << Scenario::StrongSatellites << PluginPath::Installed << 17;
    QTest::newRow("another geoclue plugin met first") << Scenario::Healthy << PluginPath::ClashFirst << 18;
    QTest::newRow("a higher-ranked plugin") << Scenario::Healthy << PluginPath::RivalRanked << 18;
    QTest::newRow("fixes stopped") << Scenario::FixesStop << PluginPath::Installed << 19;
    // Two faults at once: the provider's 14 must win over the plugin clash, which alone gives 18.
    QTest::newRow("first layer wins") << Scenario::SwitchedOff << PluginPath::ClashFirst << 14;
}

void tst_Doctor::exitStatusNamesTheFault()
{
    QFETCH(Scenario, scenario);
    QFETCH(PluginPath, pluginPath);
    QFETCH(int, status);

    QVERIFY(prepare(scenario));
    QProcess *doctor = startDoctor({QStringLiteral("--timeout"), timeout}, environment(pluginPath));
    QVERIFY(doctor->waitForStarted());
    duringRun(scenario, doctor);
    // For the satellite scenarios duringRun() has already seen the doctor end, and
    // waitForFinished() returns false for a process that is not running; hence the state is
    // checked first.
    QVERIFY(doctor->state() == QProcess::NotRunning || doctor->waitForFinished(runLimitMs));
    // Blank lines are dropped, so they neither count towards the limit of 24 nor stand as the last
    // line.
    const QStringList lines = QString::fromUtf8(doctor->readAllStandardOutput()).split(QLatin1Char('\n'),
                                                                                       Qt::SkipEmptyParts);
    const QString screen = lines.join(QLatin1Char('\n'));
    QVERIFY2(doctor->exitStatus() == QProcess::NormalExit, qPrintable(screen));
    // The two-argument arg() fills both places in one step, so a percent sign in the doctor's
    // output is not taken for a place marker.
    QVERIFY2(doctor->exitCode() == status,
             qPrintable(QStringLiteral("exit %1\n%2\n%3").arg(doctor->exitCode()).arg(screen,
                        QString::fromUtf8(doctor->readAllStandardError()))));
    QVERIFY2(lines.size() <= 24, qPrintable(screen));
    QVERIFY2(lines.last().contains(QStringLiteral("%1: ").arg(status)), qPrintable(screen));
    // Two rows share status 18, so the output may name either the clashing file or the rival.
    if (status == 18)
        QVERIFY2(screen.contains(QLatin1String("libgeoclue_other.so")) || screen.contains(QLatin1String("rival")),
                 qPrintable(screen));
    if (standInRunning && scenario != Scenario::FixesStop)
        QVERIFY(referencesBalanced());
}

// Ctrl-C ends a long wait at once, and what was taken is given back.
void tst_Doctor::interruptGivesEverythingBack()
{
    QVERIFY(prepare(Scenario::NoSatellites));
    QProcess *doctor = startDoctor({QStringLiteral("--timeout"), QStringLiteral("60")},
                                   environment(PluginPath::Installed));
    // The signal must come while references are held, or there would be nothing to give back.
    QVERIFY(standIn.waitForCall(QStringLiteral("AddReference"), 3));
    QVERIFY(standIn.waitForReference(StandIn::providerService));
    // Ending within 5 seconds against a time-out of 60 shows that the signal ended the wait.
    QElapsedTimer took;
    took.start();
    ::kill(pid_t(doctor->processId()), SIGINT);
    QVERIFY(doctor->waitForFinished(10000));
    QVERIFY(took.elapsed() < 5000);
    // A process killed by an unhandled SIGINT would report CrashExit, so this shows that the
    // doctor caught it.
    QCOMPARE(doctor->exitStatus(), QProcess::NormalExit);
    QCOMPARE(doctor->exitCode(), 15);
    QVERIFY(doctor->readAllStandardOutput().contains("interrupted"));
    QVERIFY(referencesBalanced());
}

void tst_Doctor::jsonCarriesTheSameStatus()
{
    QVERIFY(prepare(Scenario::SwitchedOff));
    QProcess *doctor = startDoctor({QStringLiteral("--timeout"), timeout, QStringLiteral("--json")},
                                   environment(PluginPath::Installed));
    QVERIFY(doctor->waitForFinished(runLimitMs));
    QJsonParseError error;
    // Text around the document is a parse error, so standard output must hold the JSON alone.
    const QJsonObject document = QJsonDocument::fromJson(doctor->readAllStandardOutput(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(doctor->exitCode(), 14);
    QCOMPARE(document.value(QStringLiteral("status")).toInt(), 14);
    // A key missing at any level yields an empty object or string, so the comparison fails without
    // a crash.
    QCOMPARE(document.value(QStringLiteral("providers")).toObject().value(QStringLiteral("named")).toObject()
                 .value(QStringLiteral("dialect")).toString(),
             QStringLiteral("documented"));
    QVERIFY(referencesBalanced());
}

void tst_Doctor::wrongUsage()
{
    const QProcessEnvironment env = environment(PluginPath::Installed);
    for (const QStringList &arguments : {QStringList{QStringLiteral("--bogus")},
                                         QStringList{QStringLiteral("--timeout"), QStringLiteral("soon")},
                                         QStringList{QStringLiteral("--level"), QStringLiteral("7")},
                                         QStringList{QStringLiteral("--resources"), QStringLiteral("wifi")}}) {
        QProcess *doctor = startDoctor(arguments, env);
        QVERIFY(doctor->waitForFinished(runLimitMs));
        QCOMPARE(doctor->exitCode(), 2);
    }
}

void tst_Doctor::noSessionBus()
{
    QProcessEnvironment noBus = environment(PluginPath::Installed);
    // Replaces the inherited address with a socket that does not exist, so the connection itself
    // fails; that is status 10, apart from the 11 for a missing master.
    noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
    QProcess *doctor = startDoctor({QStringLiteral("--timeout"), timeout}, noBus);
    QVERIFY(doctor->waitForFinished(runLimitMs));
    QCOMPARE(doctor->exitCode(), 10);
}

// Provides a QCoreApplication, so the test has an event loop but needs no display.
QTEST_GUILESS_MAIN(tst_Doctor)
#include "tst_doctor.moc"
