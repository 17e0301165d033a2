// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

// A background application as phone and watch systems end it: it starts
// updates, stops them after the first fix, prints "stopped <latitude>" and
// waits for SIGTERM, which with Qt's default handling ends the process
// without destroying the source.
//   fixholder
#include "qgeopositioninfosourcegeocluemaster.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    auto *source = new QGeoPositionInfoSourceGeoclueMaster(&app);
    QObject::connect(source, &QGeoPositionInfoSource::positionUpdated, [source](const QGeoPositionInfo &fix) {
        source->stopUpdates();
        std::printf("stopped %.6f\n", fix.coordinate().latitude());
        std::fflush(stdout);
    });
    source->startUpdates();
    return app.exec();
}
