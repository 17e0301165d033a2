// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "orgfreedesktopgeocluesatelliteinterface.h"

#include "dbusfield.h"

// Fetches satellite data through two D-Bus calls of the same shape, "GetLastSatellite" and
// "GetSatellite". Each has a pending form that returns at once and a blocking form that waits, and
// the caller's arguments pick between them.
OrgFreedesktopGeoclueSatelliteInterface::OrgFreedesktopGeoclueSatelliteInterface(const QString &service, const QString &path,
                                                                                 const QDBusConnection &connection, QObject *parent)
    : QDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{
}

OrgFreedesktopGeoclueSatelliteInterface::~OrgFreedesktopGeoclueSatelliteInterface() = default;

QDBusPendingReply<int, int, int, GeoclueSatelliteNumbers, GeoclueSatelliteList> OrgFreedesktopGeoclueSatelliteInterface::GetLastSatellite()
{
    return asyncCallWithArgumentList(QStringLiteral("GetLastSatellite"), QList<QVariant>());
}

QDBusReply<int> OrgFreedesktopGeoclueSatelliteInterface::GetLastSatellite(int &satelliteUsed, int &satelliteVisible, GeoclueSatelliteNumbers &usedPrn, GeoclueSatelliteList &satInfo)
{
    // Five values come back: the leading int is returned, then two ints, the numbers and the list
    // fill the references in that order.
    return blockingCall(this, QStringLiteral("GetLastSatellite"), satelliteUsed, satelliteVisible, usedPrn, satInfo);
}

QDBusPendingReply<int, int, int, GeoclueSatelliteNumbers, GeoclueSatelliteList> OrgFreedesktopGeoclueSatelliteInterface::GetSatellite()
{
    return asyncCallWithArgumentList(QStringLiteral("GetSatellite"), QList<QVariant>());
}

QDBusReply<int> OrgFreedesktopGeoclueSatelliteInterface::GetSatellite(int &satelliteUsed, int &satelliteVisible, GeoclueSatelliteNumbers &usedPrn, GeoclueSatelliteList &satInfo)
{
    // Same layout as GetLastSatellite(); only the member name differs, so a change to the reply
    // types has to be made in both.
    return blockingCall(this, QStringLiteral("GetSatellite"), satelliteUsed, satelliteVisible, usedPrn, satInfo);
}
