// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

// The truth from every provider that devices run: each of the stand-in's
// personalities speaks as one of them, and the application, which gets the
// sources from Qt's loader by name, sees the same speed, heading, sky and
// status from each.
#include "positionfailurespy.h"
#include "sourcerecorder.h"
#include "standin.h"
#include "testwaits.h"
#include "wireshapes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QScopedPointer>
#include <QtCore/QTemporaryDir>
#include <QtPositioning/QGeoPositionInfoSource>
#include <QtPositioning/QGeoSatelliteInfoSource>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// Qt 6 declares both itself.
Q_DECLARE_METATYPE(QGeoSatelliteInfo)
Q_DECLARE_METATYPE(QList<QGeoSatelliteInfo>)
#endif

namespace {

const QStringList GpsPersonalities {QStringLiteral("documented"), QStringLiteral("gpsd3"), QStringLiteral("hybris"),
                                    QStringLiteral("hybris-community")};

// The stand-in's canned velocity, in each personality's unit: 10 knots at 90°.
const double TrueSpeed = 10.0 * 1852 / 3600;
const double TrueDirection = 90.0;

// Its canned sky, (number, elevation, azimuth), whatever order a
// personality writes the records in.
struct Sky
{
    int number;
    double elevation;
    double azimuth;
};
const QList<Sky> TrueSky {{5, 45, 90}, {12, 30, 180}, {20, 10, 270}};

QString skyOf(const QList<QGeoSatelliteInfo> &satellites)
{
    QStringList parts;
    for (const QGeoSatelliteInfo &satellite : satellites) {
        parts.append(QStringLiteral("%1:%2 %3/%4")
                         .arg(int(satellite.satelliteSystem()))
                         .arg(satellite.satelliteIdentifier())
                         .arg(satellite.hasAttribute(QGeoSatelliteInfo::Elevation)
                                  ? QString::number(satellite.attribute(QGeoSatelliteInfo::Elevation)) : QStringLiteral("-"))
                         .arg(satellite.hasAttribute(QGeoSatelliteInfo::Azimuth)
                                  ? QString::number(satellite.attribute(QGeoSatelliteInfo::Azimuth)) : QStringLiteral("-")));
    }
    return parts.join(QLatin1String(", "));
}

QString trueSky()
{
    QStringList parts;
    for (const Sky &sky : TrueSky)
        parts.append(QStringLiteral("%1:%2 %3/%4").arg(int(QGeoSatelliteInfo::GPS)).arg(sky.number)
                         .arg(sky.elevation).arg(sky.azimuth));
    return parts.join(QLatin1String(", "));
}

double valueOf(const QGeoPositionInfo &fix, QGeoPositionInfo::Attribute attribute)
{
    return fix.hasAttribute(attribute) ? fix.attribute(attribute) : qQNaN();
}

} // namespace

class tst_Providers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void positionTruth_data();
    void positionTruth();
    void skyTruth_data();
    void skyTruth();
    void satelliteRequest_data();
    void satelliteRequest();
    void status_data();
    void status();

private:
    QGeoPositionInfoSource *positionSource();
    QGeoSatelliteInfoSource *satelliteSource();

    StandIn standIn;
    QScopedPointer<QObject> sources;
    // No stored fix of an earlier row comes first.
    QScopedPointer<QTemporaryDir> dataDir;
};

void tst_Providers::initTestCase()
{
    const QString plugins = QStringLiteral(GEOCLUE_PLUGIN_DIR);
    QVERIFY(QFileInfo::exists(plugins + QLatin1String("/position/libqtposition_geoclue.so")));
    QCoreApplication::setLibraryPaths({plugins});
    // As an application: Qt's loader hides "Testable": false plugins from QtTest programs.
    qunsetenv("QT_QTESTLIB_RUNNING");
    registerWireShapes();
    qRegisterMetaType<QList<QGeoSatelliteInfo>>();
    QVERIFY(standIn.start());
}

void tst_Providers::init()
{
    sources.reset(new QObject);
    dataDir.reset(new QTemporaryDir);
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir->path()));
    QVERIFY(standIn.reset());
    QVERIFY(standIn.setStartAnnouncements(false, 0));
}

QGeoPositionInfoSource *tst_Providers::positionSource()
{
    return QGeoPositionInfoSource::createSource(QStringLiteral("geoclue"), sources.data());
}

QGeoSatelliteInfoSource *tst_Providers::satelliteSource()
{
    return QGeoSatelliteInfoSource::createSource(QStringLiteral("geoclue"), sources.data());
}

void tst_Providers::positionTruth_data()
{
    QTest::addColumn<QString>("personality");
    QTest::addColumn<bool>("hasVelocity");

    for (const QString &personality : GpsPersonalities)
        QTest::newRow(qPrintable(personality)) << personality << true;
    QTest::newRow("mls") << "mls" << false;
}

// Speed in m/s and heading from every provider, knots or not; the fix
// comes at once, also from the provider that never answers the reference,
// and the reference goes back when updates stop, answered or not.
void tst_Providers::positionTruth()
{
    QFETCH(QString, personality);
    QFETCH(bool, hasVelocity);

    QVERIFY(standIn.setPersonality(personality));
    QGeoPositionInfoSource *source = positionSource();
    QVERIFY(source);
    QSignalSpy fixes(source, &QGeoPositionInfoSource::positionUpdated);
    QElapsedTimer sinceStart;
    sinceStart.start();
    source->startUpdates();
    QVERIFY(fixes.wait(EventWithin));
    // Far from the bus's time-out for a reference that is never answered.
    QVERIFY2(sinceStart.elapsed() < 3000, qPrintable(QString::number(sinceStart.elapsed())));

    const QGeoPositionInfo fix = fixes.last().at(0).value<QGeoPositionInfo>();
    if (hasVelocity) {
        QVERIFY2(qAbs(valueOf(fix, QGeoPositionInfo::GroundSpeed) - TrueSpeed) < 1e-3,
                 qPrintable(QString::number(valueOf(fix, QGeoPositionInfo::GroundSpeed))));
        QCOMPARE(valueOf(fix, QGeoPositionInfo::Direction), TrueDirection);
    } else {
        QVERIFY(!fix.hasAttribute(QGeoPositionInfo::GroundSpeed));
        QVERIFY(!fix.hasAttribute(QGeoPositionInfo::Direction));
    }

    const QString service = standIn.currentProviderService();
    source->stopUpdates();
    QVERIFY(standIn.waitUntilReleased());
    const QVector<StandInCall> provider = standIn.calls(service);
    QCOMPARE(StandIn::members(provider).count(QStringLiteral("AddReference")), 1);
    QCOMPARE(StandIn::members(provider).count(QStringLiteral("RemoveReference")), 1);
    QCOMPARE(standIn.references(service, QString()), (QMap<QString, int>()));
}

void tst_Providers::skyTruth_data()
{
    QTest::addColumn<QString>("personality");
    for (const QString &personality : GpsPersonalities)
        QTest::newRow(qPrintable(personality)) << personality;
}

// Elevation and azimuth where they belong, and each satellite's system,
// whichever order the provider writes its records in.
void tst_Providers::skyTruth()
{
    QFETCH(QString, personality);

    QVERIFY(standIn.setPersonality(personality));
    QVERIFY(standIn.setPeriodicReports(0, 200));
    QGeoSatelliteInfoSource *source = satelliteSource();
    QVERIFY(source);
    SourceRecorder recorder(source);
    source->startUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.inView.isEmpty(), EventWithin);
    QCOMPARE(skyOf(recorder.inView.first()), trueSky());
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.inUse.isEmpty(), EventWithin);
    QCOMPARE(skyOf(recorder.inUse.first()), skyOf(recorder.inView.first().mid(0, 2)));
}

void tst_Providers::satelliteRequest_data()
{
    QTest::addColumn<QString>("personality");
    QTest::addColumn<QString>("answer");   // SetSatelliteRequestAnswer
    QTest::addColumn<bool>("asked");       // whether GetSatellite is sent at all
    QTest::addColumn<bool>("answered");    // whether its answer is the request's

    QTest::newRow("documented") << "documented" << "default" << true << true;
    QTest::newRow("hybris, garbage time") << "hybris" << "default" << true << true;
    QTest::newRow("hybris-community") << "hybris-community" << "default" << true << true;
    QTest::newRow("gpsd3, never answered") << "gpsd3" << "default" << false << false;
    QTest::newRow("gpsd3, counts only") << "gpsd3" << "counts" << false << false;
    QTest::newRow("counts without records") << "documented" << "counts" << true << false;
}

// A request is answered by real lists only: by "GetSatellite" where the
// provider answers it with records, else by the provider's next report.
void tst_Providers::satelliteRequest()
{
    QFETCH(QString, personality);
    QFETCH(QString, answer);
    QFETCH(bool, asked);
    QFETCH(bool, answered);

    QVERIFY(standIn.setPersonality(personality));
    QVERIFY(standIn.setSatelliteRequestAnswer(answer));
    QGeoSatelliteInfoSource *source = satelliteSource();
    QVERIFY(source);
    SourceRecorder recorder(source);
    source->requestUpdate(10000);
    QVERIFY(standIn.waitForCall(QStringLiteral("GetStatus")));
    if (asked)
        QVERIFY(standIn.waitForCall(QStringLiteral("GetSatellite")));

    if (answered) {
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events, (QStringList {QStringLiteral("view"), QStringLiteral("use")}),
                                  EventWithin);
    } else {
        // Nothing yet, however long the answer takes: then the next report answers.
        QTest::qWait(500);
        QCOMPARE(recorder.events, QStringList());
        QVERIFY(standIn.setPeriodicReports(0, 200));
        QTRY_COMPARE_WITH_TIMEOUT(recorder.events, (QStringList {QStringLiteral("view"), QStringLiteral("use")}),
                                  EventWithin);
    }
    QCOMPARE(skyOf(recorder.inView.first()), trueSky());
    QCOMPARE(standIn.callsTo(QStringLiteral("GetSatellite")).size(), asked ? 1 : 0);
}

void tst_Providers::status_data()
{
    QTest::addColumn<QString>("personality");
    QTest::addColumn<int>("lost");  // the status that says the fix is gone

    // Those that report while nothing changes; Jolla's Hybris provider
    // sends an empty position before it says it is switched off.
    QTest::newRow("documented, acquiring") << "documented" << 2;
    QTest::newRow("hybris, acquiring") << "hybris" << 2;
    QTest::newRow("documented, error") << "documented" << 0;
}

// Location switched off is ClosedError once on each running source; the
// updates resume by themselves. A provider that goes back to acquiring, or
// fails, after a fix: one outage each. Available again: nothing.
void tst_Providers::status()
{
    QFETCH(QString, personality);
    QFETCH(int, lost);

    QVERIFY(standIn.setPersonality(personality));
    QVERIFY(standIn.setPeriodicReports(300, 300));
    QGeoPositionInfoSource *position = positionSource();
    QGeoSatelliteInfoSource *satellites = satelliteSource();
    QVERIFY(position && satellites);
    QSignalSpy fixes(position, &QGeoPositionInfoSource::positionUpdated);
    PositionFailureSpy positionFailures(position);
    SourceRecorder recorder(satellites);
    position->startUpdates();
    satellites->startUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(fixes.count() >= 2 && recorder.count(QStringLiteral("view")) >= 2, EventWithin);

    // Switched off: told once, however often the provider repeats it.
    QVERIFY(standIn.setStatus(1));
    QTRY_COMPARE_WITH_TIMEOUT(positionFailures.errorList(),
                              QList<QGeoPositionInfoSource::Error> {QGeoPositionInfoSource::ClosedError}, EventWithin);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.errors,
                              QList<QGeoSatelliteInfoSource::Error> {QGeoSatelliteInfoSource::ClosedError},
                              EventWithin);
    QCOMPARE(position->error(), QGeoPositionInfoSource::ClosedError);
    QCOMPARE(satellites->error(), QGeoSatelliteInfoSource::ClosedError);
    QVERIFY(standIn.setStatus(1));
    // On again: the reports that come are published as ever.
    const int fixesBefore = fixes.count();
    const int viewsBefore = recorder.count(QStringLiteral("view"));
    QVERIFY(standIn.setStatus(3));
    QTRY_VERIFY_WITH_TIMEOUT(fixes.count() > fixesBefore + 1, EventWithin);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.count(QStringLiteral("view")) > viewsBefore + 1, EventWithin);
    QCOMPARE(positionFailures.timeouts.count(), 0);
    QCOMPARE(positionFailures.errors.count(), 1);
    QCOMPARE(recorder.errors.size(), 1);

    // The fix lost: one outage each, as a report without a fix would tell.
    QVERIFY(standIn.setPeriodicReports(0, 0));
    QVERIFY(standIn.setStatus(lost));
    QTRY_COMPARE_WITH_TIMEOUT(positionFailures.timeouts.count(), 1, EventWithin);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.inView.last().isEmpty() && recorder.inUse.last().isEmpty(), EventWithin);
    QVERIFY(standIn.setStatus(lost));
    QTest::qWait(300);
    QCOMPARE(positionFailures.timeouts.count(), 1);
    QCOMPARE(positionFailures.errors.count(), 1);
    QCOMPARE(recorder.errors.size(), 1);
}

QTEST_GUILESS_MAIN(tst_Providers)
#include "tst_providers.moc"
