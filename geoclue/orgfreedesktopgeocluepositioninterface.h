// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef ORGFREEDESKTOPGEOCLUEPOSITIONINTERFACE_H
#define ORGFREEDESKTOPGEOCLUEPOSITIONINTERFACE_H

#include "geocluenames.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtDBus/QDBusAbstractInterface>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusReply>
#include "geoclueaccuracy.h"

// Proxy of the Geoclue interface "org.freedesktop.Geoclue.Position".
class OrgFreedesktopGeocluePositionInterface : public QDBusAbstractInterface
{
    Q_OBJECT

public:
    // Declares position access in two ways: a slot pair that asks for the position, and a signal
    // that brings each new one. Both carry the same six values in the same order, so code handling
    // one can handle the other.
    static const char *staticInterfaceName() { return GeoclueNames::PositionInterface; }

    OrgFreedesktopGeocluePositionInterface(const QString &service, const QString &path,
                                           const QDBusConnection &connection, QObject *parent = nullptr);
    ~OrgFreedesktopGeocluePositionInterface() override;

public Q_SLOTS:
    // QtDBus can decode the last value only once GeoclueAccuracy is known to its type system.
    QDBusPendingReply<int, int, double, double, double, GeoclueAccuracy> GetPosition();
    QDBusReply<int> GetPosition(int &timestamp, double &latitude, double &longitude, double &altitude, GeoclueAccuracy &accuracy);

Q_SIGNALS:
    // The first value stands where GetPosition() has its leading int, the one the blocking form
    // returns.
    void PositionChanged(qint32 fields, qint32 timestamp, double latitude, double longitude, double altitude, GeoclueAccuracy accuracy);
};

#endif // ORGFREEDESKTOPGEOCLUEPOSITIONINTERFACE_H
