// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "orgfreedesktopgeocluemasterinterface.h"

#include "dbusfield.h"

// Asks the Geoclue master for a new client with one asynchronous call, whose reply names the
// object path to address that client by.
OrgFreedesktopGeoclueMasterInterface::OrgFreedesktopGeoclueMasterInterface(const QString &service, const QString &path,
                                                                           const QDBusConnection &connection, QObject *parent)
    : QDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{
}

OrgFreedesktopGeoclueMasterInterface::~OrgFreedesktopGeoclueMasterInterface() = default;

QDBusPendingReply<QDBusObjectPath> OrgFreedesktopGeoclueMasterInterface::Create()
{
    // Returns before the master has answered; a failed call shows up as an error in the pending
    // reply.
    return asyncCallWithArgumentList(QStringLiteral("Create"), QList<QVariant>());
}
