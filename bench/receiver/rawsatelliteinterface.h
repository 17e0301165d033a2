// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef RAWSATELLITEINTERFACE_H
#define RAWSATELLITEINTERFACE_H

#include "wireshapes.h"

#include <QtDBus/QDBusAbstractInterface>

// The plainest proxy of "org.freedesktop.Geoclue.Satellite": its signal only.
class RawSatelliteInterface : public QDBusAbstractInterface
{
    Q_OBJECT

public:
    RawSatelliteInterface(const QString &service, const QString &path, const QDBusConnection &connection,
                          QObject *parent = nullptr);

Q_SIGNALS:
    // QtDBus matches the remote signal by this name and these parameter types; changing either
    // stops delivery.
    void SatelliteChanged(int timestamp, int used, int visible, QList<int> usedPrn,
                          QList<WireSatellite> satellites);
};

#endif // RAWSATELLITEINTERFACE_H
