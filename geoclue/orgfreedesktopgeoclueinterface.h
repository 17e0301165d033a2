// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef ORGFREEDESKTOPGEOCLUEINTERFACE_H
#define ORGFREEDESKTOPGEOCLUEINTERFACE_H

#include "geocluenames.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtDBus/QDBusAbstractInterface>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusReply>
#include <QtCore/QVariantMap>

// Proxy of the Geoclue interface "org.freedesktop.Geoclue".
class OrgFreedesktopGeoclueInterface : public QDBusAbstractInterface
{
    Q_OBJECT

public:
    // Static because the constructor passes it to the base class before this object exists.
    static const char *staticInterfaceName() { return GeoclueNames::GeoclueInterface; }

    OrgFreedesktopGeoclueInterface(const QString &service, const QString &path,
                                   const QDBusConnection &connection, QObject *parent = nullptr);
    ~OrgFreedesktopGeoclueInterface() override;

public Q_SLOTS:
    QDBusPendingReply<> AddReference();
    QDBusPendingReply<QString, QString> GetProviderInfo();
    // Chosen over the overload above by its argument, which must be a QString variable: a
    // temporary does not bind to the reference.
    QDBusReply<QString> GetProviderInfo(QString &description);
    QDBusPendingReply<int> GetStatus();
    QDBusPendingReply<> RemoveReference();
    QDBusPendingReply<> SetOptions(const QVariantMap &options);

Q_SIGNALS:
    // Relayed by QtDBus from the remote signal, which it matches by name and parameter types:
    // renaming this, or changing qint32 (i on the wire), would stop its delivery.
    void StatusChanged(qint32 status);
};

#endif // ORGFREEDESKTOPGEOCLUEINTERFACE_H
