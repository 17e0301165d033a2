// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "orgfreedesktopgeocluepositioninterface.h"

#include "dbusfield.h"

// Reads the current position from a provider, either through a pending reply or by waiting for the
// answer, with both forms sending the same argumentless "GetPosition" call.
OrgFreedesktopGeocluePositionInterface::OrgFreedesktopGeocluePositionInterface(const QString &service, const QString &path,
                                                                               const QDBusConnection &connection, QObject *parent)
    : QDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{
}

OrgFreedesktopGeocluePositionInterface::~OrgFreedesktopGeocluePositionInterface() = default;

QDBusPendingReply<int, int, double, double, double, GeoclueAccuracy> OrgFreedesktopGeocluePositionInterface::GetPosition()
{
    return asyncCallWithArgumentList(QStringLiteral("GetPosition"), QList<QVariant>());
}

QDBusReply<int> OrgFreedesktopGeocluePositionInterface::GetPosition(int &timestamp, double &latitude, double &longitude, double &altitude, GeoclueAccuracy &accuracy)
{
    // Of the six reply values, the leading int is returned and the other five fill the references
    // in order, matching the types of the pending form.
    return blockingCall(this, QStringLiteral("GetPosition"), timestamp, latitude, longitude, altitude, accuracy);
}
