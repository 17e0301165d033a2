// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "orgfreedesktopgeocluevelocityinterface.h"

#include "dbusfield.h"

// Reads speed, direction and climb from a provider with one argumentless D-Bus call, offered in a
// pending and a blocking form.
OrgFreedesktopGeoclueVelocityInterface::OrgFreedesktopGeoclueVelocityInterface(const QString &service, const QString &path,
                                                                               const QDBusConnection &connection, QObject *parent)
    : QDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{
}

OrgFreedesktopGeoclueVelocityInterface::~OrgFreedesktopGeoclueVelocityInterface() = default;

QDBusPendingReply<int, int, double, double, double> OrgFreedesktopGeoclueVelocityInterface::GetVelocity()
{
    return asyncCallWithArgumentList(QStringLiteral("GetVelocity"), QList<QVariant>());
}

QDBusReply<int> OrgFreedesktopGeoclueVelocityInterface::GetVelocity(int &timestamp, double &speed, double &direction, double &climb)
{
    // Five values arrive: the first int is returned, and timestamp, speed, direction and climb
    // follow in reply order.
    return blockingCall(this, QStringLiteral("GetVelocity"), timestamp, speed, direction, climb);
}
