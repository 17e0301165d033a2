// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

// An application at start-up on a bus where nothing of Geoclue runs yet: it
// starts a position and a satellite source before its event loop runs, as
// most applications do, prints "fix" and "satellites" once each has arrived,
// then stops and destroys both and exits. Whatever QtDBus or the plugin print
// goes to stderr, where a test reads it.
//   startupclient
#include "qgeopositioninfosourcegeocluemaster.h"
#include "qgeosatelliteinfosourcegeocluemaster.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::printf("bus %s\n", qPrintable(QDBusConnection::sessionBus().baseService()));
    std::fflush(stdout);

    auto *position = new QGeoPositionInfoSourceGeoclueMaster;
    auto *satellites = new QGeoSatelliteInfoSourceGeoclueMaster;
    bool haveFix = false;
    bool haveSatellites = false;
    const auto finishWhenBoth = [&] {
        if (!haveFix || !haveSatellites)
            return;
        position->stopUpdates();
        satellites->stopUpdates();
        delete position;
        delete satellites;
        // Long enough for anything the stop and destruction set off to show.
        QTimer::singleShot(300, &app, &QCoreApplication::quit);
    };
    QObject::connect(position, &QGeoPositionInfoSource::positionUpdated, &app, [&] {
        if (haveFix)
            return;
        haveFix = true;
        std::printf("fix\n");
        std::fflush(stdout);
        finishWhenBoth();
    });
    QObject::connect(satellites, &QGeoSatelliteInfoSource::satellitesInUseUpdated, &app, [&] {
        if (haveSatellites)
            return;
        haveSatellites = true;
        std::printf("satellites\n");
        std::fflush(stdout);
        finishWhenBoth();
    });
    position->startUpdates();
    satellites->startUpdates();
    QTimer::singleShot(10000, &app, [&app] { app.exit(2); });
    return app.exec();
}
