// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef ORGFREEDESKTOPGEOCLUEMASTERCLIENTINTERFACE_H
#define ORGFREEDESKTOPGEOCLUEMASTERCLIENTINTERFACE_H

#include "geocluenames.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtDBus/QDBusAbstractInterface>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusReply>

// Proxy of the Geoclue interface "org.freedesktop.Geoclue.MasterClient".
class OrgFreedesktopGeoclueMasterClientInterface : public QDBusAbstractInterface
{
    Q_OBJECT

public:
    // Declares the calls and signals of a master client as Qt slots and signals, all tied to the
    // one interface name returned here. The name is static because the constructor passes it to
    // the base class before the object exists. Calls go out through the slots, while provider
    // changes come back through the signals, which QtDBus emits.
    static const char *staticInterfaceName() { return GeoclueNames::MasterClientInterface; }

    OrgFreedesktopGeoclueMasterClientInterface(const QString &service, const QString &path,
                                               const QDBusConnection &connection, QObject *parent = nullptr);
    ~OrgFreedesktopGeoclueMasterClientInterface() override;

public Q_SLOTS:
    QDBusPendingReply<> AddressStart();
    QDBusPendingReply<QString, QString, QString, QString> GetAddressProvider();
    // Chosen by its three arguments; without arguments the asynchronous overload is called. Check
    // the returned reply for an error before using the references.
    QDBusReply<QString> GetAddressProvider(QString &description, QString &service, QString &path);
    QDBusPendingReply<QString, QString, QString, QString> GetPositionProvider();
    QDBusReply<QString> GetPositionProvider(QString &description, QString &service, QString &path);
    QDBusPendingReply<> PositionStart();
    QDBusPendingReply<> SetRequirements(int accuracyLevel, int time, bool requireUpdates, int allowedResources);

Q_SIGNALS:
    void AddressProviderChanged(QString name, QString description, QString service, QString path);
    // QtDBus matches the signal by name and parameter types, here "ssss", so neither can change
    // freely.
    void PositionProviderChanged(QString name, QString description, QString service, QString path);
};

#endif // ORGFREEDESKTOPGEOCLUEMASTERCLIENTINTERFACE_H
