// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "rawpositioninterface.h"

#include "geocluenames.h"

// Ties the proxy to Geoclue's Position interface at the given service and path, so that the remote
// signal arrives as PositionChanged.
RawPositionInterface::RawPositionInterface(const QString &service, const QString &path,
                                           const QDBusConnection &connection, QObject *parent)
    : QDBusAbstractInterface(service, path, GeoclueNames::PositionInterface, connection, parent)
{
}
