// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef WIRESHAPES_H
#define WIRESHAPES_H

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMetaType>

// Geoclue's two records as a provider writes them, with plain QtDBus
// marshalling: for the provider's side of the wire (the stand-in, the tests,
// the benchmarks). The plugin reads them with readers of its own
// (geoclueaccuracy.h, geocluesatellitelist.h) that take any shape; the tests
// send these, so that its decoding is never checked against itself.

// (iiii), one satellite in view: must match Geoclue's satellite record.
struct WireSatellite
{
    qint32 prn = 0;       // item 0
    qint32 elevation = 0; // item 1, degrees
    qint32 azimuth = 0;   // item 2, degrees
    qint32 snr = 0;       // item 3, signal-to-noise ratio
};

// (idd): must match GeoclueAccuracy.
struct WireAccuracy
{
    qint32 level = 0;        // item 0, 0 (none) to 6 (detailed)
    double horizontal = 0.0; // item 1, metres, NaN for none
    double vertical = 0.0;   // item 2, metres, NaN for none
};

Q_DECLARE_METATYPE(WireSatellite)
Q_DECLARE_METATYPE(QList<WireSatellite>)
Q_DECLARE_METATYPE(WireAccuracy)

inline QDBusArgument &operator<<(QDBusArgument &argument, const WireSatellite &satellite)
{
    argument.beginStructure();
    argument << satellite.prn << satellite.elevation << satellite.azimuth << satellite.snr;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument &operator>>(const QDBusArgument &argument, WireSatellite &satellite)
{
    argument.beginStructure();
    argument >> satellite.prn >> satellite.elevation >> satellite.azimuth >> satellite.snr;
    argument.endStructure();
    return argument;
}

inline QDBusArgument &operator<<(QDBusArgument &argument, const WireAccuracy &accuracy)
{
    argument.beginStructure();
    argument << accuracy.level << accuracy.horizontal << accuracy.vertical;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument &operator>>(const QDBusArgument &argument, WireAccuracy &accuracy)
{
    argument.beginStructure();
    argument >> accuracy.level >> accuracy.horizontal >> accuracy.vertical;
    argument.endStructure();
    return argument;
}

// Cheap to call again.
inline void registerWireShapes()
{
    qDBusRegisterMetaType<WireSatellite>();
    qDBusRegisterMetaType<QList<WireSatellite>>();
    qDBusRegisterMetaType<WireAccuracy>();
}

#endif // WIRESHAPES_H
