// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geoclueinterfaces.h"

#include "geocluenames.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

// Resources of a static library are only there once initialised; outside
// any namespace, as Q_INIT_RESOURCE wants.
static bool initResources()
{
    Q_INIT_RESOURCE(interfaces);
    return true;
}

QStringList GeoclueInterfaces::names()
{
    using namespace GeoclueNames;
    return {QLatin1String(MasterInterface),   QLatin1String(MasterClientInterface),
            QLatin1String(GeoclueInterface),  QLatin1String(PositionInterface),
            QLatin1String(VelocityInterface), QLatin1String(SatelliteInterface)};
}

QString GeoclueInterfaces::element(const QString &name)
{
    if (!names().contains(name))
        return QString();
    static const bool initialised = initResources();
    Q_UNUSED(initialised);
    QFile file(QStringLiteral(":/geoclue/dbus/%1.xml").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Geoclue's introspection has no QtTypeName annotations: those are for
    // the plugin's build.
    QString xml = QString::fromUtf8(file.readAll());
    static const QRegularExpression annotation(QStringLiteral("\\n *<annotation [^>]*/>"));
    xml.remove(annotation);
    const QString end = QStringLiteral("</interface>");
    const int from = xml.indexOf(QLatin1String("<interface"));
    const int to = xml.lastIndexOf(end);
    return from < 0 || to < from ? QString() : xml.mid(from, to + end.size() - from);
}
