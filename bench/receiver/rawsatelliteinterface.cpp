/*
 * Binds the proxy to Geoclue's satellite interface; service and path choose which provider it
 * hears.
 */
#include "rawsatelliteinterface.h"

RawSatelliteInterface::RawSatelliteInterface(const QString &service, const QString &path,
                                             const QDBusConnection &connection, QObject *parent)
    : QDBusAbstractInterface(service, path, "org.freedesktop.Geoclue.Satellite", connection, parent)
{
}
