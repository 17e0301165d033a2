// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "standin.h"
#include "testwaits.h"
#include "wireshapes.h"

#include <QtCore/QDateTime>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtTest/QtTest>

namespace {

const int readyTimeoutMs = 10000;

// "$" body "*" and the XOR of the body's bytes, as two hexadecimal digits.
QByteArray sentence(const QByteArray &body)
{
    // For the body "AB" the sum is 0x41 ^ 0x42 = 0x03, and the sentence "$AB*03" with its line
    // end. rightJustified() supplies the leading zero that number() leaves out.
    char sum = 0;
    for (const char c : body)
        sum ^= c;
    return '$' + body + '*' + QByteArray::number(quint8(sum), 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// Three seconds of a walk on 18 May 2024, 12:00:00 to 12:00:02 UTC; each
// second an RMC (speed in knots, course), a GGA (HDOP 1.2, altitude), a GSA
// (satellites in use) and a GSV (in view). A fourth second follows whose
// sentences have broken checksums: it is no fix.
QByteArray track()
{
    QByteArray log;
    // Degrees and minutes run together: 5230.6000 is 52 + 30.6 / 60 = 52.51 degrees. The steps of
    // 0.6 minutes give the 52.5, 52.51 and 52.52 that the test expects, and the longitude
    // 01315.0000 is 13.25.
    const QByteArray latitudes[] = {"5230.0000", "5230.6000", "5231.2000"};
    const QByteArray altitudes[] = {"35.0", "35.5", "36.0"};
    for (int i = 0; i < 3; ++i) {
        const QByteArray time = "12000" + QByteArray::number(i) + ".00";
        // The date is day, month, year. Speed and course stay the same in all three seconds, so a
        // provider that reports only changes tells the velocity once.
        log += sentence("GPRMC," + time + ",A," + latitudes[i] + ",N,01315.0000,E,5.40,90.0,180524,,,A");
        log += sentence("GPGGA," + time + "," + latitudes[i] + ",N,01315.0000,E,1,03,1.2," + altitudes[i]
                        + ",M,39.6,M,,");
        log += sentence("GPGSA,A,3,02,05,,,,,,,,,,,2.0,1.2,1.6");
        // Four values a satellite: PRN, elevation, azimuth, signal strength. The third,
        // 12,27,047,35, is the one the tests look at.
        log += sentence("GPGSV,1,1,03,02,63,118,49,05,41,212,42,12,27,047,35");
    }
    // Taken as a fix, this latitude would be 52.67 degrees and bring more reports, so both the
    // count of reports and the last position would show it.
    log += "$GPRMC,120003.00,A,5240.0000,N,01315.0000,E,5.40,90.0,180524,,,A*00\r\n";
    log += "$GPGGA,120003.00,5240.0000,N,01315.0000,E,1,03,1.2,37.0,M,39.6,M,,*00\r\n";
    return log;
}

// The provider's reports in the order they came.
class ReportLog : public QObject
{
    Q_OBJECT
public:
    explicit ReportLog(const QString &path = StandIn::providerPath)
    {
        for (const char *member : {"VelocityChanged", "PositionChanged", "SatelliteChanged"}) {
            const QString name = QString::fromLatin1(member);
            // Drops the 7 letters of "Changed" to get the interface: VelocityChanged becomes
            // org.freedesktop.Geoclue.Velocity.
            const QString interface = QStringLiteral("org.freedesktop.Geoclue.") + name.left(name.size() - 7);
            // A constructor can't return a result, so one failed connection leaves the flag false
            // for the test to check.
            connected &= QDBusConnection::sessionBus().connect(QString(), path,
                                                               interface, name, this, SLOT(caught(QDBusMessage)));
        }
    }

    // If none came, the result is an empty message without arguments; value() on those then gives
    // defaults.
    QDBusMessage first(const QString &member) const
    {
        for (const QDBusMessage &message : messages) {
            if (message.member() == member)
                return message;
        }
        return QDBusMessage();
    }

    QStringList members() const
    {
        QStringList result;
        for (const QDBusMessage &message : messages)
            result.append(message.member());
        return result;
    }

    bool connected = true;
    // Filled from the event loop, so a blocking call does not add to it.
    QList<QDBusMessage> messages;

private Q_SLOTS:
    void caught(const QDBusMessage &message) { messages.append(message); }
};

} // namespace

// The stand-in's replay of an NMEA log (--replay), which the demo and the
// sky view show: what a client sees of a small log.
class tst_Replay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void replaysEachFixInOrder();
    void replaysInEachDialect_data();
    void replaysInEachDialect();

private:
    bool startReplay(const QStringList &arguments);
    bool waitForLine(const QByteArray &line, int timeoutMs);
    QDBusMessage getPosition(const QString &service = StandIn::providerService,
                             const QString &path = StandIn::providerPath);

    QTemporaryDir dir;
    // One object for all tests, started anew in each; cleanup() must have ended the last run
    // first.
    QProcess standIn;
};

void tst_Replay::initTestCase()
{
    registerWireShapes();
    QVERIFY(dir.isValid());
    QFile log(dir.filePath(QStringLiteral("walk.nmea")));
    QVERIFY(log.open(QIODevice::WriteOnly));
    QVERIFY(log.write(track()) > 0);
}

// Runs after every row, failed ones too. Waiting for the end matters: the next start needs the
// process object idle and the bus names free.
void tst_Replay::cleanup()
{
    standIn.kill();
    standIn.waitForFinished();
}

// True once the program has printed "ready.", not just when it has started. Its error output goes
// to the test's own.
bool tst_Replay::startReplay(const QStringList &arguments)
{
    standIn.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    standIn.start(QString::fromLocal8Bit(qgetenv("GEOCLUE_STANDIN")), arguments);
    return standIn.waitForStarted() && waitForLine("ready.", readyTimeoutMs);
}

// Takes whole lines only, and drops those it passes. The lines must therefore be awaited in the
// order they are printed: "ready.", then "end of track.".
bool tst_Replay::waitForLine(const QByteArray &line, int timeoutMs)
{
    return QTest::qWaitFor([&] {
        while (standIn.canReadLine()) {
            if (standIn.readLine().trimmed() == line)
                return true;
        }
        return false;
    }, timeoutMs);
}

// A blocking call that gives the whole reply. In these tests it is also the first request of a
// client, which sets the replay going.
QDBusMessage tst_Replay::getPosition(const QString &service, const QString &path)
{
    return QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        service, path, StandIn::positionInterface, QStringLiteral("GetPosition")));
}

void tst_Replay::replaysEachFixInOrder()
{
    // Listens before the process starts, so that the first report can't be missed.
    ReportLog reports;
    QVERIFY(reports.connected);
    QVERIFY(startReplay({QStringLiteral("--replay"), dir.filePath(QStringLiteral("walk.nmea")),
                         QStringLiteral("--speed"), QStringLiteral("10")}));

    // Nothing before a client asks; the first answer has no fix yet.
    const QDBusMessage before = getPosition();
    QCOMPARE(before.arguments().value(0).toInt(), 0);
    QVERIFY(waitForLine("end of track.", 10000));
    // The line came through a pipe and the reports through the bus, so the last ones may still be
    // on their way. Seven are three positions, three satellite reports and one velocity.
    QTRY_COMPARE_WITH_TIMEOUT(reports.messages.size(), 7, EventWithin);

    // Each fix as a GPS provider sends it: its position, its velocity only
    // when that has changed (the track keeps its pace), its satellites.
    const QString velocity = QStringLiteral("VelocityChanged");
    const QString position = QStringLiteral("PositionChanged");
    const QString satellites = QStringLiteral("SatelliteChanged");
    QCOMPARE(reports.members(), (QStringList {position, velocity, satellites, position, satellites,
                                              position, satellites}));
    const int start = int(QDateTime(QDate(2024, 5, 18), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch());
    const QVariantList speed = reports.messages.at(1).arguments();
    // 1 speed + 2 direction; the track has nothing on climb.
    QCOMPARE(speed.value(0).toInt(), 3);
    QCOMPARE(speed.value(1).toInt(), start);
    QVERIFY(qAbs(speed.value(2).toDouble() - 5.4) < 1e-9);
    QCOMPARE(speed.value(3).toDouble(), 90.0);
    // Where the positions stand among the seven reports. The second is at 3, not 2, as the
    // velocity comes between the first fix's position and its satellites.
    const int fixAt[] = {0, 3, 5};
    const double latitudes[] = {52.5, 52.51, 52.52};
    const double altitudes[] = {35.0, 35.5, 36.0};
    for (int i = 0; i < 3; ++i) {
        const QVariantList fix = reports.messages.at(fixAt[i]).arguments();
        QCOMPARE(fix.value(0).toInt(), 7);
        QCOMPARE(fix.value(1).toInt(), start + i);
        QVERIFY(qAbs(fix.value(2).toDouble() - latitudes[i]) < 1e-9);
        QVERIFY(qAbs(fix.value(3).toDouble() - 13.25) < 1e-9);
        QCOMPARE(fix.value(4).toDouble(), altitudes[i]);
        const WireAccuracy accuracy = qdbus_cast<WireAccuracy>(fix.value(5));
        QCOMPARE(accuracy.level, 6);
        QVERIFY(qAbs(accuracy.horizontal - 6.0) < 1e-9);

        // The satellites follow their position, but two places on for the first fix: 0 + 2, 3 + 1
        // and 5 + 1 give 2, 4 and 6.
        const QVariantList sky = reports.messages.at(fixAt[i] + (i ? 1 : 2)).arguments();
        QCOMPARE(sky.value(0).toInt(), start + i);
        QCOMPARE(sky.value(1).toInt(), 2);
        QCOMPARE(sky.value(2).toInt(), 3);
        // Satellites 02 and 05 of the GSA sentence; the three in view come from the GSV.
        QCOMPARE(qdbus_cast<QList<int>>(sky.value(3)), (QList<int> {2, 5}));
        const QList<WireSatellite> inView = qdbus_cast<QList<WireSatellite>>(sky.value(4));
        QCOMPARE(inView.size(), 3);
        QCOMPARE(inView.at(2).prn, 12);
        QCOMPARE(inView.at(2).elevation, 27);
        QCOMPARE(inView.at(2).azimuth, 47);
        QCOMPARE(inView.at(2).snr, 35);
    }

    // After the track the provider goes on answering with its last fix.
    const QDBusMessage after = getPosition();
    // Still the third second: the sentences with broken checksums have not replaced the fix.
    QCOMPARE(after.arguments().value(1).toInt(), start + 2);
    QVERIFY(qAbs(after.arguments().value(2).toDouble() - 52.52) < 1e-9);
    // And with the velocity it has not repeated since the first fix.
    const QDBusMessage pace = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        StandIn::providerService, StandIn::providerPath, StandIn::velocityInterface, QStringLiteral("GetVelocity")));
    QCOMPARE(pace.arguments().value(0).toInt(), 3);
    // The last VelocityChanged had the time of the first fix, yet the answer has the time of the
    // last one. The velocity is kept current even while no signal repeats it.
    QCOMPARE(pace.arguments().value(1).toInt(), start + 2);
    QVERIFY(qAbs(pace.arguments().value(2).toDouble() - 5.4) < 1e-9);
    QCOMPARE(pace.arguments().value(3).toDouble(), 90.0);
}

void tst_Replay::replaysInEachDialect_data()
{
    QTest::addColumn<QString>("personality");
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<double>("speed"); // of the first VelocityChanged
    QTest::addColumn<QList<int>>("record"); // the third of the first SatelliteChanged
    QTest::addColumn<QList<double>>("accuracy"); // of the first PositionChanged

    const QString p = QStringLiteral("PositionChanged");
    const QString v = QStringLiteral("VelocityChanged");
    const QString s = QStringLiteral("SatelliteChanged");
    const double knots = 5.4;
    // 5.4 * 1852 / 3600 is 2.778 m/s.
    const double metresPerSecond = 5.4 * 1852 / 3600;
    const QList<int> documentedOrder{12, 27, 47, 35};
    const QList<int> azimuthFirst{12, 47, 27, 35};
    const QList<double> measured{6, 6.0};
    QTest::newRow("documented: the velocity once, as it never changes")
        << QStringLiteral("documented") << QStringList{p, v, s, p, s, p, s} << knots
        << documentedOrder << measured;
    QTest::newRow("hybris: the velocity before every position")
        << QStringLiteral("hybris") << QStringList{v, p, s, v, p, s, v, p, s} << knots
        << documentedOrder << measured;
    QTest::newRow("gpsd3: m/s, azimuth first")
        << QStringLiteral("gpsd3") << QStringList{p, v, s, p, s, p, s} << metresPerSecond
        << azimuthFirst << QList<double>{6, 24.0};
    QTest::newRow("hybris-community: m/s, azimuth first")
        << QStringLiteral("hybris-community") << QStringList{p, v, s, p, s, p, s}
        << metresPerSecond << azimuthFirst << measured;
    // The track lasts three seconds, less than the ten between two positions, so a single one
    // comes. The test skips the speed and the empty record.
    QTest::newRow("mls: a position every ten seconds, nothing else")
        << QStringLiteral("mls") << QStringList{p} << 0.0 << QList<int>()
        << QList<double>{4, 2500.0};
}

// The same track in each personality's names, units, order and cadence.
void tst_Replay::replaysInEachDialect()
{
    QFETCH(QString, personality);
    QFETCH(QStringList, members);
    QFETCH(double, speed);
    QFETCH(QList<int>, record);
    QFETCH(QList<double>, accuracy);

    const QString service = StandIn::providerServiceOf(personality);
    const QString path = StandIn::providerPathOf(personality);
    ReportLog reports(path);
    QVERIFY(reports.connected);
    QVERIFY(startReplay({QStringLiteral("--personality"), personality, QStringLiteral("--replay"),
                         dir.filePath(QStringLiteral("walk.nmea")), QStringLiteral("--speed"),
                         QStringLiteral("10")}));
    // No fix yet, as in replaysEachFixInOrder(), and the request that starts the replay.
    QCOMPARE(getPosition(service, path).arguments().value(0).toInt(), 0);
    QVERIFY(waitForLine("end of track.", 10000));
    // Its reports left its connection before this answer, and are in once
    // the event loop has run.
    getPosition(service, path);
    // The comparison below passes as soon as the lists match. Waiting first gives a surplus report
    // time to arrive and spoil the match.
    QTest::qWait(100);
    QTRY_COMPARE_WITH_TIMEOUT(reports.members(), members, EventWithin);

    // Signals carry the unique name of their sender, so the service name has to be resolved to its
    // owner.
    const QString owner = QDBusConnection::sessionBus().interface()->serviceOwner(service);
    for (const QDBusMessage &report : std::as_const(reports.messages))
        QCOMPARE(report.service(), owner);
    const QVariantList fix = reports.first(QStringLiteral("PositionChanged")).arguments();
    const WireAccuracy told = qdbus_cast<WireAccuracy>(fix.value(5));
    QCOMPARE(told.level, int(accuracy[0]));
    QVERIFY2(qAbs(told.horizontal - accuracy[1]) < 1e-9, qPrintable(QString::number(told.horizontal)));
    // mls sends no velocity, and there would be nothing to compare.
    if (members.contains(QStringLiteral("VelocityChanged"))) {
        const QVariantList velocity = reports.first(QStringLiteral("VelocityChanged")).arguments();
        // Both belong to the first fix and must share its time, whichever of the two was sent
        // first; with hybris it is the velocity.
        QCOMPARE(velocity.value(1).toInt(), fix.value(1).toInt());
        QVERIFY2(qAbs(velocity.value(2).toDouble() - speed) < 1e-9, qPrintable(velocity.value(2).toString()));
    }
    if (!record.isEmpty()) {
        const QList<WireSatellite> inView = qdbus_cast<QList<WireSatellite>>(
            reports.first(QStringLiteral("SatelliteChanged")).arguments().value(4));
        QCOMPARE(inView.size(), 3);
        const WireSatellite &third = inView.at(2);
        // Compared by place in the structure, so azimuth-first dialects give {12, 47, 27, 35}.
        QCOMPARE((QList<int>{third.prn, third.elevation, third.azimuth, third.snr}), record);
    }
}

QTEST_GUILESS_MAIN(tst_Replay)
#include "tst_replay.moc"
