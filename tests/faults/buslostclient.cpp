// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

// A source on a session bus that its test ends: it starts the stand-in,
// runs one source until `moment`, prints "ready", and then prints every
// event of the source, one "event <text>" line each, until a while after
// its own connection was lost; then it stops and destroys the source and
// prints "done".
//   buslostclient position|satellite reports|reference
// reports: the source has had reports; reference: the provider's reference
// is still on its way.
#include "positionfailurespy.h"
#include "qgeopositioninfosourcegeocluemaster.h"
#include "qgeosatelliteinfosourcegeocluemaster.h"
#include "satellitefailurespy.h"
#include "standin.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtTest/QTest>

#include <cstdio>
#include <memory>

namespace {

// Longer than any timer of a source: its outage watch, or its first fix's.
const int SilenceAfterLoss = 4000; // ms

void print(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void event(const QString &text)
{
    print(QStringLiteral("event ") + text);
}

QString satellitesEvent(const char *which, const QList<QGeoSatelliteInfo> &satellites)
{
    return QLatin1String(satellites.isEmpty() ? "no satellites " : "satellites ") + QLatin1String(which);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return 1;
    const bool satellite = arguments.at(1) == QLatin1String("satellite");
    const bool referenceOnItsWay = arguments.at(2) == QLatin1String("reference");

    StandIn standIn;
    if (!standIn.start())
        return 1;
    if (referenceOnItsWay)
        standIn.setReplyDelay(QStringLiteral("AddReference"), 60000);
    else
        standIn.setPeriodicReports(500, 500);

    std::unique_ptr<QObject> source;
    std::unique_ptr<QObject> failures;
    int reports = 0;
    if (satellite) {
        auto *satellites = new QGeoSatelliteInfoSourceGeoclueMaster;
        source.reset(satellites);
        auto *spy = new SatelliteFailureSpy(satellites);
        failures.reset(spy);
        QObject::connect(satellites, &QGeoSatelliteInfoSource::satellitesInViewUpdated,
                         [&](const QList<QGeoSatelliteInfo> &inView) { event(satellitesEvent("in view", inView)); });
        QObject::connect(satellites, &QGeoSatelliteInfoSource::satellitesInUseUpdated,
                         [&](const QList<QGeoSatelliteInfo> &inUse) {
                             reports += !inUse.isEmpty();
                             event(satellitesEvent("in use", inUse));
                         });
        QObject::connect(spy, &SatelliteFailureSpy::timedOut, [] { event(QStringLiteral("timeout")); });
        QObject::connect(spy, &SatelliteFailureSpy::failed, [](QGeoSatelliteInfoSource::Error error) {
            event(QStringLiteral("error ") + SatelliteFailureSpy::errorName(error));
        });
        satellites->startUpdates();
    } else {
        auto *positions = new QGeoPositionInfoSourceGeoclueMaster;
        source.reset(positions);
        auto *spy = new PositionFailureSpy(positions);
        failures.reset(spy);
        QObject::connect(positions, &QGeoPositionInfoSource::positionUpdated, [&] {
            ++reports;
            event(QStringLiteral("position"));
        });
        QObject::connect(spy, &PositionFailureSpy::timedOut, [] { event(QStringLiteral("timeout")); });
        QObject::connect(spy, &PositionFailureSpy::failed, [](QGeoPositionInfoSource::Error error) {
            event(QStringLiteral("error ") + PositionFailureSpy::errorName(error));
        });
        positions->startUpdates();
    }

    // The client's reference, then the provider's.
    const bool atMoment = referenceOnItsWay ? standIn.waitForCall(QStringLiteral("AddReference"), 2)
                                            : QTest::qWaitFor([&] { return reports > 0; }, 5000);
    if (!atMoment)
        return 1;

    // The source's own connection, the one the test ends.
    QEventLoop untilLost;
    QDBusConnection::sessionBus().connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                                          QStringLiteral("org.freedesktop.DBus.Local"),
                                          QStringLiteral("Disconnected"), &untilLost, SLOT(quit()));
    QTimer::singleShot(20000, &untilLost, [&untilLost] { untilLost.exit(2); });
    print(QStringLiteral("ready"));
    if (untilLost.exec() != 0)
        return 2;
    print(QStringLiteral("lost"));

    QTest::qWait(SilenceAfterLoss);
    source.reset();
    failures.reset();
    print(QStringLiteral("done"));
    return 0;
}
