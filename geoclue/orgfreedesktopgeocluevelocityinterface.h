// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef ORGFREEDESKTOPGEOCLUEVELOCITYINTERFACE_H
#define ORGFREEDESKTOPGEOCLUEVELOCITYINTERFACE_H

#include "geocluenames.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtDBus/QDBusAbstractInterface>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusReply>

// Proxy of the Geoclue interface "org.freedesktop.Geoclue.Velocity".
class OrgFreedesktopGeoclueVelocityInterface : public QDBusAbstractInterface
{
    Q_OBJECT

public:
    // Declares the velocity query and the signal for its changes, both with two ints followed by
    // three doubles. The signal lets a caller follow the values without asking again.
    static const char *staticInterfaceName() { return GeoclueNames::VelocityInterface; }

    OrgFreedesktopGeoclueVelocityInterface(const QString &service, const QString &path,
                                           const QDBusConnection &connection, QObject *parent = nullptr);
    ~OrgFreedesktopGeoclueVelocityInterface() override;

public Q_SLOTS:
    QDBusPendingReply<int, int, double, double, double> GetVelocity();
    QDBusReply<int> GetVelocity(int &timestamp, double &speed, double &direction, double &climb);

Q_SIGNALS:
    // The parameter types give the D-Bus signature "iiddd"; a float in place of a double would no
    // longer match it.
    void VelocityChanged(qint32 fields, qint32 timestamp, double speed, double direction, double climb);
};

#endif // ORGFREEDESKTOPGEOCLUEVELOCITYINTERFACE_H
