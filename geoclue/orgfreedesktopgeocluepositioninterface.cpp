#include "orgfreedesktopgeocluepositioninterface.h"

#include "dbusfield.h"

OrgFreedesktopGeocluePositionInterface::OrgFreedesktopGeocluePositionInterface(const QString &service, const QString &path,
                                                                               const QDBusConnection &connection, QObject *parent)
    : QDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{
}

OrgFreedesktopGeocluePositionInterface::~OrgFreedesktopGeocluePositionInterface() = default;

QDBusPendingReply<int, int, double, double, double, Accuracy> OrgFreedesktopGeocluePositionInterface::GetPosition()
{
    return asyncCallWithArgumentList(QStringLiteral("GetPosition"), QList<QVariant>());
}

QDBusReply<int> OrgFreedesktopGeocluePositionInterface::GetPosition(int &timestamp, double &latitude, double &longitude, double &altitude, Accuracy &accuracy)
{
    const QDBusMessage reply = callWithArgumentList(QDBus::Block, QStringLiteral("GetPosition"), QList<QVariant>());
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().count() == 6) {
        const QList<QVariant> values = reply.arguments();
        timestamp = replyValue<int>(values.at(1));
        latitude = replyValue<double>(values.at(2));
        longitude = replyValue<double>(values.at(3));
        altitude = replyValue<double>(values.at(4));
        accuracy = replyValue<Accuracy>(values.at(5));
    }
    return reply;
}
