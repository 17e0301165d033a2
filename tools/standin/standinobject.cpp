#include "standinobject.h"

#include "standinservice.h"

StandInObject::StandInObject(StandInService *service, const QString &serviceName, QObject *parent)
    : QDBusVirtualObject(parent)
    , m_service(service)
    , m_serviceName(serviceName)
{
}

QString StandInObject::introspect(const QString &path) const
{
    Q_UNUSED(path)
    return QString();
}

bool StandInObject::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    return m_service->handleCall(message, connection, m_serviceName);
}
