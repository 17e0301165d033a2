// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "positionfailurespy.h"
#include "qgeopositioninfosourcegeocluemaster.h"
#include "qgeosatelliteinfosourcegeocluemaster.h"
#include "satellitefailurespy.h"
#include "standin.h"

#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtTest/QtTest>

#include <functional>

namespace {

const QString Create = QStringLiteral("Create");
const QString SetRequirements = QStringLiteral("SetRequirements");
const QString PositionStart = QStringLiteral("PositionStart");

// Once this returns, everything the master sent before has reached this
// process, and waits to be handled.
void masterRoundTrip()
{
    QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        StandIn::masterService, QStringLiteral("/"), StandIn::geoclueInterface, QStringLiteral("GetStatus")));
}

} // namespace

// An application that tries again as soon as a source fails to start.
class tst_Retry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void retryFromTheFirstFailure_data();
    void retryFromTheFirstFailure();

private:
    StandIn standIn;
    QScopedPointer<QTemporaryDir> dataDir;
};

void tst_Retry::initTestCase()
{
    QVERIFY(standIn.start());
}

void tst_Retry::init()
{
    QVERIFY(standIn.reset());
    dataDir.reset(new QTemporaryDir);
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir->path()));
}

void tst_Retry::retryFromTheFirstFailure_data()
{
    QTest::addColumn<bool>("satellite");
    QTest::addColumn<bool>("byRequest");

    for (bool satellite : {false, true}) {
        const char *kind = satellite ? "satellite" : "position";
        QTest::addRow("%s, stopped and started", kind) << satellite << false;
        QTest::addRow("%s, a request", kind) << satellite << true;
    }
}

// A master that dies just after "Create" fails both calls behind it; the
// application that starts again at the first error hears of it once, and
// its new start gets its reports.
void tst_Retry::retryFromTheFirstFailure()
{
    QFETCH(bool, satellite);
    QFETCH(bool, byRequest);

    const QString errorName = QStringLiteral("org.freedesktop.DBus.Error.NoReply");
    QVERIFY(standIn.setReplyError(SetRequirements, errorName, QStringLiteral("gone")));
    QVERIFY(standIn.setReplyError(PositionStart, errorName, QStringLiteral("gone")));
    QVERIFY(standIn.setPeriodicReports(200, 200));
    // The master is back for the new start, which is still on its way when
    // the second failure is read.
    const auto masterBack = [this] {
        QVERIFY(standIn.setReplyDefault(SetRequirements));
        QVERIFY(standIn.setReplyDefault(PositionStart));
        QVERIFY(standIn.setReplyDelay(Create, 200));
        masterRoundTrip();
    };

    QScopedPointer<QObject> source;
    QScopedPointer<QObject> failures;
    QStringList errors;
    int reports = 0;
    if (satellite) {
        auto *satellites = new QGeoSatelliteInfoSourceGeoclueMaster;
        source.reset(satellites);
        auto *spy = new SatelliteFailureSpy(satellites);
        failures.reset(spy);
        connect(satellites, &QGeoSatelliteInfoSource::satellitesInViewUpdated, this,
                [&](const QList<QGeoSatelliteInfo> &inView) { reports += !inView.isEmpty(); });
        connect(spy, &SatelliteFailureSpy::failed, this, [&, satellites](QGeoSatelliteInfoSource::Error error) {
            errors.append(SatelliteFailureSpy::errorName(error));
            masterBack();
            if (byRequest) {
                satellites->requestUpdate(5000);
            } else {
                satellites->stopUpdates();
                satellites->startUpdates();
            }
        });
        satellites->startUpdates();
    } else {
        auto *positions = new QGeoPositionInfoSourceGeoclueMaster;
        source.reset(positions);
        auto *spy = new PositionFailureSpy(positions);
        failures.reset(spy);
        connect(positions, &QGeoPositionInfoSource::positionUpdated, this, [&] { ++reports; });
        connect(spy, &PositionFailureSpy::failed, this, [&, positions](QGeoPositionInfoSource::Error error) {
            errors.append(PositionFailureSpy::errorName(error));
            masterBack();
            if (byRequest) {
                positions->requestUpdate(5000);
            } else {
                positions->stopUpdates();
                positions->startUpdates();
            }
        });
        positions->startUpdates();
    }

    QTRY_VERIFY_WITH_TIMEOUT(reports > 0, 5000);
    QCOMPARE(errors, QStringList {QStringLiteral("UnknownSourceError")});
    QCOMPARE(standIn.callsTo(Create).size(), 2);
}

QTEST_GUILESS_MAIN(tst_Retry)
#include "tst_retry.moc"
