// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "reportformat.h"

#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>
#include <QtPositioning/QGeoSatelliteInfo>
#include <QtTest/QtTest>

namespace {

const int readyTimeoutMs = 10000;
const int runTimeoutMs = 60000;
// At 25 ms a fix these take about 0.3 s to replay. The track must hold more epochs than this,
// which initTestCase checks.
const int positionsToCheck = 12;
const double replaySpeed = 40; // 25 ms a fix

// One second of the track, read here independently of the stand-in.
struct Epoch
{
    QString localTime; // HH:mm:ss, as the client shows it
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    double speed = 0; // m/s
    double course = 0;
    double horizontalAccuracy = 0; // HDOP × 5 m, as the stand-in reckons it
    QStringList satellites;        // "*G2 63/118 49": system and PRN (* in use), elevation/azimuth, SNR
};

// NMEA packs degrees and minutes into one number: 4807.038 gives whole = 48 and 7.038 minutes, so
// 48 + 7.038 / 60 = 48.1173. South and west come out negative.
double degrees(const QString &value, const QString &hemisphere)
{
    const double raw = value.toDouble();
    const int whole = int(raw / 100);
    const double result = whole + (raw - whole * 100) / 60;
    return hemisphere == QLatin1String("S") || hemisphere == QLatin1String("W") ? -result : result;
}

// The system by the sentence's talker, as the NMEA log names it; the
// plugin tells it from the satellite's number. Qt 5 knows GPS and GLONASS
// only.
QString systemLetter(const QString &talker)
{
    static const QHash<QString, QString> letters{
        {QStringLiteral("GP"), QStringLiteral("G")},
        {QStringLiteral("GL"), QStringLiteral("R")},
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        {QStringLiteral("GA"), QStringLiteral("E")},
        {QStringLiteral("GB"), QStringLiteral("C")},
        {QStringLiteral("GQ"), QStringLiteral("J")},
#endif
    };
    // A talker without an entry shows as "?", which under Qt 5 includes GA, GB and GQ.
    return letters.value(talker, QStringLiteral("?"));
}

// Takes the four GSV fields of one satellite: PRN, elevation, azimuth, SNR. toInt drops leading
// zeros and turns an empty field into 0, so used, GP and 05,41,212,42 give "*G5 41/212 42".
QString satellite(bool used, const QString &talker, const QStringList &fields)
{
    return QStringLiteral("%1%2%3 %4/%5 %6")
        .arg(used ? QStringLiteral("*") : QString(), systemLetter(talker))
        .arg(fields[0].toInt())
        .arg(fields[1].toInt())
        .arg(fields[2].toInt())
        .arg(fields[3].toInt());
}

// RMC opens each second of this track; GGA, GSA and GSV follow it.
QVector<Epoch> readTrack(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty track, which fails the size check in initTestCase.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QVector<Epoch> epochs;
    // The PRNs of the latest GSA sentence. They mark the satellites of the GSV sentences after it,
    // so a GSA has to come before its GSVs.
    QList<int> used;
    while (!file.atEnd()) {
        const QString line = QString::fromLatin1(file.readLine().trimmed());
        // Keeps what lies between the leading $ and the checksum's *. The first field is then
        // talker and type together: GPRMC splits into GP and RMC.
        const QStringList f = line.mid(1, line.indexOf(QLatin1Char('*')) - 1).split(QLatin1Char(','));
        const QString type = f[0].mid(2);
        if (type == QLatin1String("RMC")) {
            Epoch epoch;
            // A two-digit year is read as 19xx, so a century is added: 24 becomes 1924, then 2024.
            // left(6) cuts off fractions of a second.
            const QDateTime utc(QDate::fromString(f[9], QStringLiteral("ddMMyy")).addYears(100),
                                QTime::fromString(f[1].left(6), QStringLiteral("HHmmss")), QTimeZone::utc());
            // The client prints local time. It inherits this process's environment, so both
            // convert with the same time zone.
            epoch.localTime = utc.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
            epoch.latitude = degrees(f[3], f[4]);
            epoch.longitude = degrees(f[5], f[6]);
            // Knots to metres per second: 10 knots are 18520 m an hour, or about 5.14 m/s.
            epoch.speed = f[7].toDouble() * 1852 / 3600;
            epoch.course = f[8].toDouble();
            epochs.append(epoch);
        } else if (type == QLatin1String("GGA")) {
            // last() needs an epoch to exist, so an RMC must have been read before any of the
            // other sentences. An HDOP of 1.2 gives 6 m.
            epochs.last().horizontalAccuracy = f[8].toDouble() * 5;
            epochs.last().altitude = f[9].toDouble();
        } else if (type == QLatin1String("GSA")) {
            used.clear();
            // Fields 3 to 14 are the twelve PRN slots. Unused ones are empty and are skipped, or
            // they would enter the list as PRN 0.
            for (int i = 3; i < 15; ++i) {
                if (!f[i].isEmpty())
                    used.append(f[i].toInt());
            }
        } else if (type == QLatin1String("GSV")) {
            // Satellites come in groups of four fields from field 4 on; an incomplete group at the
            // end is left out. Several GSV sentences of one second append to the same epoch, in
            // file order.
            for (int i = 4; i + 3 < f.size(); i += 4)
                epochs.last().satellites.append(satellite(used.contains(f[i].toInt()), f[0].left(2), f.mid(i, 4)));
        }
    }
    return epochs;
}

struct ShownPosition
{
    QString localTime;
    // Speed and heading are NaN when the line shows none.
    double latitude, longitude, altitude, accuracy, speed, heading;
};

// Picks the position lines out of the client's output and skips all others. The pattern is
// anchored at both ends, so a position line in a changed format is skipped too and shows up as a
// wrong count in the test.
QVector<ShownPosition> shownPositions(const QStringList &lines)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^(\\d\\d:\\d\\d:\\d\\d)\\s+([\\d.]+) ([NS])\\s+([\\d.]+) ([EW])\\s+alt (-?[\\d.]+) m"
        "\\s+\u00b1([\\d.]+) m(?:\\s+([\\d.]+) m/s\\s+heading (\\d+)\u00b0)?$"));
    QVector<ShownPosition> positions;
    for (const QString &line : lines) {
        const QRegularExpressionMatch m = pattern.match(line);
        if (!m.hasMatch())
            continue;
        // The client prints magnitudes with a hemisphere letter; the sign is put back here to
        // match what degrees() returns.
        const double sign1 = m.captured(3) == QLatin1String("S") ? -1 : 1;
        const double sign2 = m.captured(5) == QLatin1String("W") ? -1 : 1;
        // The speed and heading group is optional as a whole. NaN keeps "no velocity told" apart
        // from a real 0 m/s.
        positions.append({m.captured(1), sign1 * m.captured(2).toDouble(),
                          sign2 * m.captured(4).toDouble(), m.captured(6).toDouble(),
                          m.captured(7).toDouble(),
                          m.captured(8).isEmpty() ? qQNaN() : m.captured(8).toDouble(),
                          m.captured(9).isEmpty() ? qQNaN() : m.captured(9).toDouble()});
    }
    return positions;
}

// Each satellite line as "*G2 63/118 49" items, without the degree signs.
QVector<QStringList> shownSatellites(const QStringList &lines)
{
    // An item needs numbers for both angles, so one printed with "?" is not picked up and the
    // comparison with the track fails. "*G2 63°/118° 49" becomes "*G2 63/118 49", the form that
    // satellite() builds.
    static const QRegularExpression item(QStringLiteral("(\\*?[A-Z?]\\d+) (\\d+)\u00b0/(\\d+)\u00b0 (\\d+)"));
    QVector<QStringList> updates;
    for (const QString &line : lines) {
        if (!line.trimmed().startsWith(QLatin1String("satellites ")))
            continue;
        QStringList satellites;
        auto matches = item.globalMatch(line);
        while (matches.hasNext()) {
            const QRegularExpressionMatch m = matches.next();
            satellites << QStringLiteral("%1 %2/%3 %4").arg(m.captured(1), m.captured(2),
                                                            m.captured(3), m.captured(4));
        }
        // One entry for each satellite line, even if no item in it matched, so that the entries
        // stay in step with the updates.
        updates.append(satellites);
    }
    return updates;
}

// Must equal the client's legend to the letter, as the test looks for the whole line. Its systems
// are those systemLetter() knows under the same Qt version.
QString expectedSystemsLegend()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QStringLiteral("G GPS, R GLONASS, E Galileo, C BeiDou, J QZSS, ? other.");
#else
    return QStringLiteral("G GPS, R GLONASS, ? other.");
#endif
}

// The shorter way round the circle, from 0 to 180: 359.8 and 0.2 differ by 359.6, which gives 0.4.
double angleBetween(double a, double b)
{
    const double d = std::fmod(std::fabs(a - b), 360.0);
    return d > 180 ? 360 - d : d;
}

} // namespace

// The demo's pieces together: the stand-in replaying the bundled track, the
// plugin loaded by Qt, the demo client printing what it gets.
class tst_Demo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void replayReachesTheClientInOrder();
    void satelliteShowsItsSystem_data();
    void satelliteShowsItsSystem();
    void helpNamesEveryFlag_data();
    void helpNamesEveryFlag();
    void saysWhenTheSessionBusHasNoGeoclue();
    void saysWhereItLookedForThePlugin();

private:
    bool startStandIn(const QStringList &arguments);
    QProcess *runClient(const QStringList &arguments, const QString &pluginPath);

    // Filled once by initTestCase and only read afterwards.
    QVector<Epoch> m_track;
    QProcess *m_standIn = nullptr;
};

void tst_Demo::initTestCase()
{
    // A failure in initTestCase keeps the other tests from running, so they can rely on the
    // variable and on the track.
    QVERIFY2(!qEnvironmentVariableIsEmpty("GEOCLUE_STANDIN"), "GEOCLUE_STANDIN is not set");
    m_track = readTrack(QStringLiteral(GEOCLUE_TRACK));
    QVERIFY(m_track.size() > positionsToCheck);
}

void tst_Demo::cleanup()
{
    if (m_standIn) {
        m_standIn->terminate();
        m_standIn->waitForFinished(readyTimeoutMs);
        delete m_standIn;
        m_standIn = nullptr;
    }
}

bool tst_Demo::startStandIn(const QStringList &arguments)
{
    // Stored before the start, so that cleanup() also deletes a process that failed to start or
    // never got ready.
    m_standIn = new QProcess;
    // Errors go straight to the test's own stderr, which leaves only stdout to search for the
    // ready line.
    m_standIn->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_standIn->start(qEnvironmentVariable("GEOCLUE_STANDIN"), arguments);
    QByteArray output;
    QDeadlineTimer deadline(readyTimeoutMs);
    // The output is gathered because "ready.\n" may arrive split over two reads. All reads share
    // one deadline, and the loop also ends when the process exits or could not start; the result
    // is then false.
    while (!output.contains("ready.\n") && m_standIn->waitForReadyRead(int(deadline.remainingTime())))
        output += m_standIn->readAllStandardOutput();
    return output.contains("ready.\n");
}

// Runs the client and blocks until it ends or runTimeoutMs is over. In the latter case it is
// returned still running, so callers check state() before trusting the exit code. The test object
// owns the process.
QProcess *tst_Demo::runClient(const QStringList &arguments, const QString &pluginPath)
{
    auto *client = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces any inherited value, so the caller's directory is the one this variable names.
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), pluginPath);
    // Set by QtTest; Qt's loader hides plugins with "Testable": false from
    // such programs, and the client is an application.
    environment.remove(QStringLiteral("QT_QTESTLIB_RUNNING"));
    client->setProcessEnvironment(environment);
    client->start(QStringLiteral(GEOCLUE_DEMO), arguments);
    client->waitForFinished(runTimeoutMs);
    return client;
}

void tst_Demo::replayReachesTheClientInOrder()
{
    QVERIFY(startStandIn({QStringLiteral("--replay"), QStringLiteral(GEOCLUE_TRACK),
                          QStringLiteral("--speed"), QString::number(replaySpeed)}));
    QProcess *client = runClient({QStringLiteral("--count"), QString::number(positionsToCheck),
                                  QStringLiteral("--timeout"), QStringLiteral("20")},
                                 QStringLiteral(GEOCLUE_PLUGIN_DIR));
    const QString errors = QString::fromUtf8(client->readAllStandardError());
    // Catches a client that hit the time limit, whose exit code would mean nothing yet.
    QCOMPARE(client->state(), QProcess::NotRunning);
    QVERIFY2(client->exitStatus() == QProcess::NormalExit && client->exitCode() == 0,
             qPrintable(errors));
    const QStringList lines = QString::fromUtf8(client->readAllStandardOutput()).split(QLatin1Char('\n'));

    // The track's first positions, each once, in order, with all they carry.
    const QVector<ShownPosition> positions = shownPositions(lines);
    QCOMPARE(positions.size(), positionsToCheck);
    for (int i = 0; i < positionsToCheck; ++i) {
        const ShownPosition &shown = positions[i];
        const Epoch &expected = m_track[i];
        QCOMPARE(shown.localTime, expected.localTime);
        // The tolerances leave room for rounding in the printed text: 1e-6 degrees is about 0.1 m
        // on the ground, and 0.051 accepts a value rounded to one decimal.
        QVERIFY2(qAbs(shown.latitude - expected.latitude) < 1e-6, qPrintable(lines.join('\n')));
        QVERIFY(qAbs(shown.longitude - expected.longitude) < 1e-6);
        QVERIFY(qAbs(shown.altitude - expected.altitude) < 0.051);
        QVERIFY(qAbs(shown.accuracy - expected.horizontalAccuracy) < 0.051);
        // A GPS provider tells a fix's velocity after its position, and only
        // when it changed: each fix carries the velocity told last, the
        // second before's; the first has none yet.
        if (i == 0) {
            QVERIFY2(qIsNaN(shown.speed) && qIsNaN(shown.heading), qPrintable(lines.join('\n')));
            continue;
        }
        const Epoch &told = m_track[i - 1];
        QVERIFY2(qAbs(shown.speed - told.speed) < 0.051, qPrintable(lines.join('\n')));
        // The heading is printed in whole degrees, hence 0.51. Comparing round the circle lets a
        // course of 359.7 match a shown 0 or 360.
        QVERIFY(angleBetween(shown.heading, told.course) < 0.51);
    }

    // Each second's satellites after its position; the client may stop
    // before the last second's satellites.
    const QVector<QStringList> satellites = shownSatellites(lines);
    // For 12 positions, 11 or 12 satellite lines are accepted.
    QVERIFY2(satellites.size() >= positionsToCheck - 1 && satellites.size() <= positionsToCheck,
             qPrintable(lines.join('\n')));
    for (int i = 0; i < satellites.size(); ++i)
        QCOMPARE(satellites[i], m_track[i].satellites);
    // PRN 5 is a GPS satellite, in use from the first second: its letter
    // says so, and the legend says what the letter means.
    QVERIFY2(!satellites.isEmpty() && satellites.first().contains(QStringLiteral("*G5 41/212 42")),
             qPrintable(lines.join('\n')));
    QVERIFY2(lines.contains(QStringLiteral("Systems: ") + expectedSystemsLegend()), qPrintable(lines.join('\n')));
}

void tst_Demo::satelliteShowsItsSystem_data()
{
    QTest::addColumn<int>("system");
    QTest::addColumn<QString>("shown");
    // The trailing space ends the number, so that "*G5 " cannot match a satellite such as 50.
    QTest::newRow("GPS") << int(QGeoSatelliteInfo::GPS) << QStringLiteral("*G5 ");
    QTest::newRow("GLONASS") << int(QGeoSatelliteInfo::GLONASS) << QStringLiteral("*R5 ");
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QTest::newRow("Galileo") << int(QGeoSatelliteInfo::GALILEO) << QStringLiteral("*E5 ");
    QTest::newRow("BeiDou") << int(QGeoSatelliteInfo::BEIDOU) << QStringLiteral("*C5 ");
    QTest::newRow("QZSS") << int(QGeoSatelliteInfo::QZSS) << QStringLiteral("*J5 ");
#endif
    QTest::newRow("undefined") << int(QGeoSatelliteInfo::Undefined) << QStringLiteral("*?5 ");
}

// The letters of the systems that the walk lacks, from the client's own
// formatting; the identifier is the number as the source gave it.
void tst_Demo::satelliteShowsItsSystem()
{
    QFETCH(int, system);
    QFETCH(QString, shown);
    QGeoSatelliteInfo satellite;
    satellite.setSatelliteIdentifier(5);
    satellite.setSatelliteSystem(QGeoSatelliteInfo::SatelliteSystem(system));
    satellite.setSignalStrength(40);
    // The same satellite goes into both lists, and the expected star marks it as in use. Elevation
    // and azimuth are left unset, which is why "?/?" is expected.
    const QString line = ReportFormat::satellites({satellite}, {satellite});
    QVERIFY2(line.contains(shown + QStringLiteral("?/? 40")), qPrintable(line));
}

void tst_Demo::helpNamesEveryFlag_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("flags");
    QTest::newRow("geoclue-demo")
        << QStringLiteral(GEOCLUE_DEMO)
        << QStringList{"--count", "--idle", "--timeout", "--session-bus", "--help", "--version"};
    // The path comes from the environment, which initTestCase has already checked.
    QTest::newRow("geoclue-standin")
        << qEnvironmentVariable("GEOCLUE_STANDIN")
        << QStringList{"--replay", "--speed", "--loop", "--help", "--version"};
}

void tst_Demo::helpNamesEveryFlag()
{
    QFETCH(QString, program);
    QFETCH(QStringList, flags);
    QProcess process;
    process.start(program, {QStringLiteral("--help")});
    // Also false when the program cannot be started, so a wrong path fails here.
    QVERIFY(process.waitForFinished(runTimeoutMs));
    QCOMPARE(process.exitCode(), 0);
    const QString help = QString::fromUtf8(process.readAllStandardOutput());
    for (const QString &flag : flags)
        QVERIFY2(help.contains(flag), qPrintable(flag));
}

void tst_Demo::saysWhenTheSessionBusHasNoGeoclue()
{
    QProcess *client = runClient({QStringLiteral("--session-bus")}, QStringLiteral(GEOCLUE_PLUGIN_DIR));
    QCOMPARE(client->state(), QProcess::NotRunning);
    QCOMPARE(client->exitCode(), 2);
    QVERIFY(QString::fromUtf8(client->readAllStandardError())
                .contains(QLatin1String("No Geoclue 1 master on the session bus "
                                        "(org.freedesktop.Geoclue.Master)")));
}

void tst_Demo::saysWhereItLookedForThePlugin()
{
    QVERIFY(startStandIn({}));
    // Nothing here creates this directory. The message must name it, as well as the plugin that
    // was sought.
    const QString nowhere = QDir(QString::fromLocal8Bit(qgetenv("TEST_SCRATCH_DIR"))).filePath(QStringLiteral("no-plugins"));
    QProcess *client = runClient({}, nowhere);
    QCOMPARE(client->state(), QProcess::NotRunning);
    QCOMPARE(client->exitCode(), 3);
    const QString errors = QString::fromUtf8(client->readAllStandardError());
    QVERIFY2(errors.contains(QLatin1String("\"geoclue\"")) && errors.contains(nowhere), qPrintable(errors));
}

// Guiless: the test gets a QCoreApplication and needs no display. The moc file is included after
// it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_Demo)
#include "tst_demo.moc"
