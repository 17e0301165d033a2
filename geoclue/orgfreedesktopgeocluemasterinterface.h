// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef ORGFREEDESKTOPGEOCLUEMASTERINTERFACE_H
#define ORGFREEDESKTOPGEOCLUEMASTERINTERFACE_H

#include "geocluenames.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtDBus/QDBusAbstractInterface>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusReply>
#include <QtDBus/QDBusObjectPath>

// Proxy of the Geoclue interface "org.freedesktop.Geoclue.Master".
class OrgFreedesktopGeoclueMasterInterface : public QDBusAbstractInterface
{
    Q_OBJECT

public:
    // Declares the entry point to the master, whose single call yields the path of a client
    // object. That path is what a master client proxy needs as its own path argument.
    static const char *staticInterfaceName() { return GeoclueNames::MasterInterface; }

    OrgFreedesktopGeoclueMasterInterface(const QString &service, const QString &path,
                                         const QDBusConnection &connection, QObject *parent = nullptr);
    ~OrgFreedesktopGeoclueMasterInterface() override;

public Q_SLOTS:
    // The reply must hold exactly one object path; with any other signature the pending reply
    // turns into an error.
    QDBusPendingReply<QDBusObjectPath> Create();

};

#endif // ORGFREEDESKTOPGEOCLUEMASTERINTERFACE_H
