// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "orgfreedesktopgeoclueinterface.h"

#include "dbusfield.h"

// Calls the methods of a Geoclue object over D-Bus, with the interface name fixed and the service,
// path and connection chosen by the caller. The methods that return a QDBusPendingReply send their
// call and return without waiting, so a failure shows only once that reply is examined. The
// GetProviderInfo() overload with a parameter hands back a QDBusReply instead.
OrgFreedesktopGeoclueInterface::OrgFreedesktopGeoclueInterface(const QString &service, const QString &path,
                                                               const QDBusConnection &connection, QObject *parent)
    : QDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{
}

OrgFreedesktopGeoclueInterface::~OrgFreedesktopGeoclueInterface() = default;

QDBusPendingReply<> OrgFreedesktopGeoclueInterface::AddReference()
{
    return asyncCallWithArgumentList(QStringLiteral("AddReference"), QList<QVariant>());
}

QDBusPendingReply<QString, QString> OrgFreedesktopGeoclueInterface::GetProviderInfo()
{
    return asyncCallWithArgumentList(QStringLiteral("GetProviderInfo"), QList<QVariant>());
}

// A QDBusReply has room for one value, so the description travels through the reference.
QDBusReply<QString> OrgFreedesktopGeoclueInterface::GetProviderInfo(QString &description)
{
    return blockingCall(this, QStringLiteral("GetProviderInfo"), description);
}

QDBusPendingReply<int> OrgFreedesktopGeoclueInterface::GetStatus()
{
    return asyncCallWithArgumentList(QStringLiteral("GetStatus"), QList<QVariant>());
}

QDBusPendingReply<> OrgFreedesktopGeoclueInterface::RemoveReference()
{
    return asyncCallWithArgumentList(QStringLiteral("RemoveReference"), QList<QVariant>());
}

QDBusPendingReply<> OrgFreedesktopGeoclueInterface::SetOptions(const QVariantMap &options)
{
    // Wrapped whole, the map is one argument, a{sv} on the wire.
    const QList<QVariant> arguments {
        QVariant::fromValue(options)
    };
    return asyncCallWithArgumentList(QStringLiteral("SetOptions"), arguments);
}
