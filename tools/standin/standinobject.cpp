// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "standinobject.h"

#include "geoclueinterfaces.h"
#include "standinservice.h"

StandInObject::StandInObject(StandInService *service, const QString &serviceName, QObject *parent)
    : QDBusVirtualObject(parent)
    , m_service(service)
    , m_serviceName(serviceName)
{
}

// Every path of every name answers every Geoclue member alike, so each
// describes all six interfaces, as the tree's introspection XML has them.
QString StandInObject::introspect(const QString &path) const
{
    Q_UNUSED(path)
    QString elements;
    for (const QString &name : GeoclueInterfaces::names())
        elements += QLatin1String("  ") + GeoclueInterfaces::element(name) + QLatin1Char('\n');
    return elements;
}

bool StandInObject::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    return m_service->handleCall(message, connection, m_serviceName);
}
