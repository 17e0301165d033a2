// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "orgfreedesktopgeocluemasterclientinterface.h"

#include "dbusfield.h"

// Sends the master client's calls by member name over the connection, service and path handed to
// the base class. The methods returning QDBusPendingReply queue the message and come back at once,
// so results and errors are read from the reply later. The overloads with reference parameters go
// through blockingCall() and have their result on return. No state is kept here between calls.
OrgFreedesktopGeoclueMasterClientInterface::OrgFreedesktopGeoclueMasterClientInterface(const QString &service, const QString &path,
                                                                                       const QDBusConnection &connection, QObject *parent)
    : QDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{
}

OrgFreedesktopGeoclueMasterClientInterface::~OrgFreedesktopGeoclueMasterClientInterface() = default;

QDBusPendingReply<> OrgFreedesktopGeoclueMasterClientInterface::AddressStart()
{
    return asyncCallWithArgumentList(QStringLiteral("AddressStart"), QList<QVariant>());
}

QDBusPendingReply<QString, QString, QString, QString> OrgFreedesktopGeoclueMasterClientInterface::GetAddressProvider()
{
    return asyncCallWithArgumentList(QStringLiteral("GetAddressProvider"), QList<QVariant>());
}

QDBusReply<QString> OrgFreedesktopGeoclueMasterClientInterface::GetAddressProvider(QString &description, QString &service, QString &path)
{
    // The reply carries four strings: the first becomes the return value, the other three go to
    // the references, so these must stay in reply order.
    return blockingCall(this, QStringLiteral("GetAddressProvider"), description, service, path);
}

QDBusPendingReply<QString, QString, QString, QString> OrgFreedesktopGeoclueMasterClientInterface::GetPositionProvider()
{
    return asyncCallWithArgumentList(QStringLiteral("GetPositionProvider"), QList<QVariant>());
}

QDBusReply<QString> OrgFreedesktopGeoclueMasterClientInterface::GetPositionProvider(QString &description, QString &service, QString &path)
{
    return blockingCall(this, QStringLiteral("GetPositionProvider"), description, service, path);
}

QDBusPendingReply<> OrgFreedesktopGeoclueMasterClientInterface::PositionStart()
{
    return asyncCallWithArgumentList(QStringLiteral("PositionStart"), QList<QVariant>());
}

QDBusPendingReply<> OrgFreedesktopGeoclueMasterClientInterface::SetRequirements(int accuracyLevel, int time, bool requireUpdates, int allowedResources)
{
    // List order and C++ types decide the D-Bus signature: int, int, bool, int goes out as "iibi".
    // For example, SetRequirements(2, 0, true, 7) sends 2, 0, true, 7 in that order.
    const QList<QVariant> arguments {
        QVariant::fromValue(accuracyLevel),
        QVariant::fromValue(time),
        QVariant::fromValue(requireUpdates),
        QVariant::fromValue(allowedResources)
    };
    return asyncCallWithArgumentList(QStringLiteral("SetRequirements"), arguments);
}
