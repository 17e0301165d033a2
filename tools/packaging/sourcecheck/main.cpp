// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

// Asks Qt for the position and satellite sources named "geoclue", as an
// application does, and prints the provider names Qt lists and the plugin
// file that the sources came from (the position plugin mapped into this
// process). Exits non-zero unless Qt lists "geoclue" and makes both sources.

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QTextStream>
#include <QtPositioning/QGeoPositionInfoSource>
#include <QtPositioning/QGeoSatelliteInfoSource>

namespace {

// The files mapped from some folder "position/": the plugins Qt loaded.
QStringList loadedPositionPlugins()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QSet<QString> paths;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const int start = line.indexOf('/');
        if (start < 0)
            continue;
        const QString path = QString::fromLocal8Bit(line.mid(start));
        if (path.contains(QLatin1String("/position/")))
            paths.insert(path);
    }
    QStringList sorted(paths.cbegin(), paths.cend());
    sorted.sort();
    return sorted;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QString name = QStringLiteral("geoclue");

    const QStringList positionSources = QGeoPositionInfoSource::availableSources();
    const QStringList satelliteSources = QGeoSatelliteInfoSource::availableSources();
    out << "position sources: " << positionSources.join(QLatin1String(", ")) << '\n'
        << "satellite sources: " << satelliteSources.join(QLatin1String(", ")) << '\n';

    QGeoPositionInfoSource *position = QGeoPositionInfoSource::createSource(name, &app);
    QGeoSatelliteInfoSource *satellite = QGeoSatelliteInfoSource::createSource(name, &app);
    out << "position source: " << (position ? position->sourceName() : QStringLiteral("none")) << '\n'
        << "satellite source: " << (satellite ? satellite->sourceName() : QStringLiteral("none")) << '\n';
    for (const QString &plugin : loadedPositionPlugins())
        out << "plugin: " << plugin << '\n';

    const bool ok = positionSources.contains(name) && satelliteSources.contains(name)
        && position && position->sourceName() == name && satellite && satellite->sourceName() == name;
    return ok ? 0 : 1;
}
