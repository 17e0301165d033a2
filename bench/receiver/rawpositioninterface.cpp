/*
 * Binds the proxy to Geoclue's position interface; service and path choose which provider it
 * hears.
 */
#include "rawpositioninterface.h"

RawPositionInterface::RawPositionInterface(const QString &service, const QString &path,
                                           const QDBusConnection &connection, QObject *parent)
    : QDBusAbstractInterface(service, path, "org.freedesktop.Geoclue.Position", connection, parent)
{
}
