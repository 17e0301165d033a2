#include "orgfreedesktopgeocluevelocityinterface.h"

#include "dbusfield.h"

OrgFreedesktopGeoclueVelocityInterface::OrgFreedesktopGeoclueVelocityInterface(const QString &service, const QString &path,
                                                                               const QDBusConnection &connection, QObject *parent)
    : QDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{
}

OrgFreedesktopGeoclueVelocityInterface::~OrgFreedesktopGeoclueVelocityInterface() = default;

QDBusPendingReply<int, int, double, double, double> OrgFreedesktopGeoclueVelocityInterface::GetVelocity()
{
    return asyncCallWithArgumentList(QStringLiteral("GetVelocity"), QList<QVariant>());
}

QDBusReply<int> OrgFreedesktopGeoclueVelocityInterface::GetVelocity(int &timestamp, double &speed, double &direction, double &climb)
{
    const QDBusMessage reply = callWithArgumentList(QDBus::Block, QStringLiteral("GetVelocity"), QList<QVariant>());
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().count() == 5) {
        const QList<QVariant> values = reply.arguments();
        timestamp = replyValue<int>(values.at(1));
        speed = replyValue<double>(values.at(2));
        direction = replyValue<double>(values.at(3));
        climb = replyValue<double>(values.at(4));
    }
    return reply;
}
