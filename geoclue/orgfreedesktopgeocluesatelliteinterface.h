// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef ORGFREEDESKTOPGEOCLUESATELLITEINTERFACE_H
#define ORGFREEDESKTOPGEOCLUESATELLITEINTERFACE_H

#include "geocluenames.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtDBus/QDBusAbstractInterface>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusReply>
#include "geocluesatellitelist.h"
#include "geocluesatellitenumbers.h"

// Proxy of the Geoclue interface "org.freedesktop.Geoclue.Satellite".
class OrgFreedesktopGeoclueSatelliteInterface : public QDBusAbstractInterface
{
    Q_OBJECT

public:
    // Declares the satellite queries and the signal that reports changes. All of them carry three
    // ints, the satellite numbers and the satellite list, in that order, so the two container
    // types have to be known to QtDBus's type system before data can be decoded.
    static const char *staticInterfaceName() { return GeoclueNames::SatelliteInterface; }

    OrgFreedesktopGeoclueSatelliteInterface(const QString &service, const QString &path,
                                            const QDBusConnection &connection, QObject *parent = nullptr);
    ~OrgFreedesktopGeoclueSatelliteInterface() override;

public Q_SLOTS:
    QDBusPendingReply<int, int, int, GeoclueSatelliteNumbers, GeoclueSatelliteList> GetLastSatellite();
    QDBusReply<int> GetLastSatellite(int &satelliteUsed, int &satelliteVisible, GeoclueSatelliteNumbers &usedPrn, GeoclueSatelliteList &satInfo);
    QDBusPendingReply<int, int, int, GeoclueSatelliteNumbers, GeoclueSatelliteList> GetSatellite();
    // The wait holds up the calling thread until the reply or an error is in; the overload without
    // arguments avoids that.
    QDBusReply<int> GetSatellite(int &satelliteUsed, int &satelliteVisible, GeoclueSatelliteNumbers &usedPrn, GeoclueSatelliteList &satInfo);

Q_SIGNALS:
    // The leading timestamp has the place of the int that the blocking queries return rather than
    // store in a reference.
    void SatelliteChanged(qint32 timestamp, qint32 satelliteUsed, qint32 satelliteVisible, GeoclueSatelliteNumbers usedPrn, GeoclueSatelliteList satInfo);
};

#endif // ORGFREEDESKTOPGEOCLUESATELLITEINTERFACE_H
