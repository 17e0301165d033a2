// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "standin.h"
#include "testwaits.h"
#include "wireshapes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMetaType>
#include <QtPositioning/QGeoAreaMonitorSource>
#include <QtPositioning/QGeoPositionInfoSource>
#include <QtPositioning/QGeoSatelliteInfoSource>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

namespace {


} // namespace

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// Qt 6 declares both itself.
Q_DECLARE_METATYPE(QGeoSatelliteInfo)
Q_DECLARE_METATYPE(QList<QGeoSatelliteInfo>)
#endif

// Qt's own loader, looking only in this build's plugin folder, as an
// application gets the plugin.
class tst_Loader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before everything else, while init() runs again before each test and each data
    // row.
    void initTestCase();
    void init();

    void listedByName();
    void positionSourceByNameAndDefault_data();
    void positionSourceByNameAndDefault();
    void satelliteSourceByNameAndDefault_data();
    void satelliteSourceByNameAndDefault();
    void noAreaMonitor();
    void positionsEndToEnd();
    void satellitesEndToEnd();

private:
    // Shared by all tests: started once in initTestCase() and reset before each test, so that one
    // test's calls and settings do not reach the next.
    StandIn standIn;
};

void tst_Loader::initTestCase()
{
    // The build's plugin folder, or an installed one to check instead.
    const QString plugins = qEnvironmentVariableIsSet("GEOCLUE_PLUGIN_DIR")
        ? qEnvironmentVariable("GEOCLUE_PLUGIN_DIR") : QStringLiteral(GEOCLUE_PLUGIN_DIR);
    // Without this check a missing build would show only later, as a source that could not be
    // created.
    QVERIFY(QFileInfo::exists(plugins + QLatin1String("/position/libqtposition_geoclue.so")));
    // Replaces the default paths, so a plugin installed on the system cannot answer in place of
    // the one under test.
    QCoreApplication::setLibraryPaths({plugins});
    // Qt's loader hides plugins whose metadata says "Testable": false from
    // any QtTest program (QtTest sets this variable); this test stands for an
    // application, so it clears it before the loader first looks.
    qunsetenv("QT_QTESTLIB_RUNNING");
    // The tests put WireAccuracy and WireSatellite values into signals, and QtDBus can marshal
    // only types registered with it.
    registerWireShapes();
    QVERIFY(standIn.start());
}

void tst_Loader::init()
{
    QVERIFY(standIn.reset());
}

void tst_Loader::listedByName()
{
    // Compares the whole list, so the test fails if the plugin is missing and also if any other
    // position plugin is visible.
    QCOMPARE(QGeoPositionInfoSource::availableSources(), QStringList {QStringLiteral("geoclue")});
    QCOMPARE(QGeoSatelliteInfoSource::availableSources(), QStringList {QStringLiteral("geoclue")});
    // Checks only for this name, so other area monitors would not matter.
    QVERIFY(!QGeoAreaMonitorSource::availableSources().contains(QStringLiteral("geoclue")));
}

void tst_Loader::positionSourceByNameAndDefault_data()
{
    // Both rows expect the same class and name. With no other plugin in the folder, Qt's default
    // choice has to be this one as well.
    QTest::addColumn<bool>("byName");
    QTest::newRow("by name") << true;
    QTest::newRow("default") << false;
}

void tst_Loader::positionSourceByNameAndDefault()
{
    QFETCH(bool, byName);

    QObject parent;
    // createDefaultSource() leaves the choice to Qt's loader, while createSource() asks for the
    // plugin by its name.
    QGeoPositionInfoSource *source = byName ? QGeoPositionInfoSource::createSource(QStringLiteral("geoclue"), &parent)
                                            : QGeoPositionInfoSource::createDefaultSource(&parent);
    QVERIFY(source);
    // The class is compared by name because it lives in the plugin, which the test reaches only
    // through Qt's loader.
    QCOMPARE(source->metaObject()->className(), "QGeoPositionInfoSourceGeoclueMaster");
    QCOMPARE(source->sourceName(), QStringLiteral("geoclue"));
    QCOMPARE(source->parent(), &parent);
}

void tst_Loader::satelliteSourceByNameAndDefault_data()
{
    // Called as a plain function, it fills the table of the test now being prepared, so both tests
    // get the same two rows.
    positionSourceByNameAndDefault_data();
}

void tst_Loader::satelliteSourceByNameAndDefault()
{
    QFETCH(bool, byName);

    QObject parent;
    QGeoSatelliteInfoSource *source = byName
        ? QGeoSatelliteInfoSource::createSource(QStringLiteral("geoclue"), &parent)
        : QGeoSatelliteInfoSource::createDefaultSource(&parent);
    QVERIFY(source);
    QCOMPARE(source->metaObject()->className(), "QGeoSatelliteInfoSourceGeoclueMaster");
    QCOMPARE(source->sourceName(), QStringLiteral("geoclue"));
}

void tst_Loader::noAreaMonitor()
{
    QObject parent;
    // The name belongs to a plugin that does exist; the null shows that it offers no area monitor.
    QVERIFY(!QGeoAreaMonitorSource::createSource(QStringLiteral("geoclue"), &parent));
}

void tst_Loader::positionsEndToEnd()
{
    // Created without a parent, so the scoped pointer has to delete it.
    QScopedPointer<QGeoPositionInfoSource> source(QGeoPositionInfoSource::createSource(QStringLiteral("geoclue"), nullptr));
    QVERIFY(source);
    // The spy has to exist before startUpdates(), or the first update could pass unseen.
    QSignalSpy updates(source.data(), &QGeoPositionInfoSource::positionUpdated);
    source->startUpdates();
    QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));

    // The provider answers "GetPosition" at its announcement...
    QTRY_COMPARE_WITH_TIMEOUT(updates.count(), 1, EventWithin);
    QGeoPositionInfo fix = updates.at(0).first().value<QGeoPositionInfo>();
    QCOMPARE(fix.coordinate(), QGeoCoordinate(48.8584, 2.2945, 35.0));
    QCOMPARE(fix.attribute(QGeoPositionInfo::HorizontalAccuracy), 5.0);

    // ...and its signals follow.
    QVERIFY(standIn.emitSignal(StandIn::providerService, StandIn::providerPath, StandIn::velocityInterface,
                               QStringLiteral("VelocityChanged"), {1, 0, 36.0, 0.0, 0.0}));
    // The velocity was sent first and must not cause an update of its own: the second update has
    // to carry both this position and that speed.
    QVERIFY(standIn.emitSignal(StandIn::providerService, StandIn::providerPath, StandIn::positionInterface,
                               QStringLiteral("PositionChanged"),
                               {3, 1700000000, 52.5, 13.25, 0.0, QVariant::fromValue(WireAccuracy {6, 4.0, 6.0})}));
    QTRY_COMPARE_WITH_TIMEOUT(updates.count(), 2, EventWithin);
    fix = updates.at(1).first().value<QGeoPositionInfo>();
    // The signal carried an altitude of 0.0, but the expected coordinate has none, so that zero
    // must not come through as a height.
    QCOMPARE(fix.coordinate(), QGeoCoordinate(52.5, 13.25));
    // The speed is sent in knots and expected in metres per second: 36 knots of 1852 m an hour
    // make 18.52 m/s.
    QCOMPARE(fix.attribute(QGeoPositionInfo::GroundSpeed), 36.0 * 1852 / 3600);
    // The argument true asks for satellite positions only, so the fix also has to count as one of
    // those.
    QCOMPARE(source->lastKnownPosition(true), fix);
}

void tst_Loader::satellitesEndToEnd()
{
    QScopedPointer<QGeoSatelliteInfoSource> source(QGeoSatelliteInfoSource::createSource(QStringLiteral("geoclue"), nullptr));
    QVERIFY(source);
    // Both spies are attached before the start, so the counts of 1 below cover every update since
    // then.
    QSignalSpy inView(source.data(), &QGeoSatelliteInfoSource::satellitesInViewUpdated);
    QSignalSpy inUse(source.data(), &QGeoSatelliteInfoSource::satellitesInUseUpdated);
    QVERIFY(standIn.setStartAnnouncements(false, 0));
    source->startUpdates();
    QVERIFY(standIn.waitForCall(QStringLiteral("AddReference"), 2));

    // The first number identifies the satellite and the third is its azimuth, as the checks on
    // satellite 20 show.
    const QList<WireSatellite> satellites {{5, 45, 90, 38}, {12, 30, 180, 30}, {20, 10, 270, 20}};
    // The 2 and 3 agree with the lengths of the two lists: satellites 5 and 12 in use, out of
    // three in view.
    QVERIFY(standIn.emitSignal(StandIn::providerService, StandIn::providerPath, StandIn::satelliteInterface,
                               QStringLiteral("SatelliteChanged"),
                               {0, 2, 3, QVariant::fromValue(QList<int> {5, 12}), QVariant::fromValue(satellites)}));
    // Only the in-use update is waited for. The in-view count is read straight after it, so that
    // update has to have arrived by then.
    QTRY_COMPARE_WITH_TIMEOUT(inUse.count(), 1, EventWithin);
    QCOMPARE(inView.count(), 1);
    const auto view = inView.first().first().value<QList<QGeoSatelliteInfo>>();
    const auto use = inUse.first().first().value<QList<QGeoSatelliteInfo>>();
    QCOMPARE(view.size(), 3);
    QCOMPARE(use.size(), 2);
    QCOMPARE(view.at(2).satelliteIdentifier(), 20);
    QCOMPARE(view.at(2).attribute(QGeoSatelliteInfo::Azimuth), 270.0);
    // The in-use list on the wire holds bare numbers, 5 and 12. The signal strength checked next
    // can come only from the entry for 12 in the full list, so the source has to join the two.
    QCOMPARE(use.at(1).satelliteIdentifier(), 12);
    QCOMPARE(use.at(1).signalStrength(), 30);
}

QTEST_GUILESS_MAIN(tst_Loader)
#include "tst_loader.moc"
