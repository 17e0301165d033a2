// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

// One of many processes that destroy a position source at the same moment:
// it loads its own fix from <own data dir>, then, once <start file> exists,
// points the data location at <shared data dir> and destroys the source.
// It prints "ready" once its fix is loaded.
//   lastfixwriter <own data dir> <shared data dir> <start file>
#include "qgeopositioninfosourcegeocluemaster.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;

    qputenv("XDG_DATA_HOME", QFile::encodeName(args.at(1)));
    auto *source = new QGeoPositionInfoSourceGeoclueMaster;
    if (!source->lastKnownPosition().isValid())
        return 3;

    qputenv("XDG_DATA_HOME", QFile::encodeName(args.at(2)));
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    while (!QFile::exists(args.at(3)))
        QThread::usleep(200);
    delete source;
    return 0;
}
