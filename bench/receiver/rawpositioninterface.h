// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef RAWPOSITIONINTERFACE_H
#define RAWPOSITIONINTERFACE_H

#include "wireshapes.h"

#include <QtDBus/QDBusAbstractInterface>

// The plainest proxy of "org.freedesktop.Geoclue.Position": its signal only.
class RawPositionInterface : public QDBusAbstractInterface
{
    Q_OBJECT

public:
    RawPositionInterface(const QString &service, const QString &path, const QDBusConnection &connection,
                         QObject *parent = nullptr);

Q_SIGNALS:
    // QtDBus matches the remote signal by this name and these parameter types; changing either
    // stops delivery.
    void PositionChanged(int fields, int timestamp, double latitude, double longitude, double altitude,
                         WireAccuracy accuracy);
};

#endif // RAWPOSITIONINTERFACE_H
