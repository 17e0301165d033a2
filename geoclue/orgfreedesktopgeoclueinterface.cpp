#include "orgfreedesktopgeoclueinterface.h"

#include "dbusfield.h"

OrgFreedesktopGeoclueInterface::OrgFreedesktopGeoclueInterface(const QString &service, const QString &path,
                                                               const QDBusConnection &connection, QObject *parent)
    : QDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{
}

OrgFreedesktopGeoclueInterface::~OrgFreedesktopGeoclueInterface() = default;

QDBusPendingReply<> OrgFreedesktopGeoclueInterface::AddReference()
{
    return asyncCallWithArgumentList(QStringLiteral("AddReference"), QList<QVariant>());
}

QDBusPendingReply<QString, QString> OrgFreedesktopGeoclueInterface::GetProviderInfo()
{
    return asyncCallWithArgumentList(QStringLiteral("GetProviderInfo"), QList<QVariant>());
}

QDBusReply<QString> OrgFreedesktopGeoclueInterface::GetProviderInfo(QString &description)
{
    const QDBusMessage reply = callWithArgumentList(QDBus::Block, QStringLiteral("GetProviderInfo"), QList<QVariant>());
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().count() == 2) {
        const QList<QVariant> values = reply.arguments();
        description = replyValue<QString>(values.at(1));
    }
    return reply;
}

QDBusPendingReply<int> OrgFreedesktopGeoclueInterface::GetStatus()
{
    return asyncCallWithArgumentList(QStringLiteral("GetStatus"), QList<QVariant>());
}

QDBusPendingReply<> OrgFreedesktopGeoclueInterface::RemoveReference()
{
    return asyncCallWithArgumentList(QStringLiteral("RemoveReference"), QList<QVariant>());
}

QDBusPendingReply<> OrgFreedesktopGeoclueInterface::SetOptions(const QVariantMap &options)
{
    const QList<QVariant> arguments {
        QVariant::fromValue(options)
    };
    return asyncCallWithArgumentList(QStringLiteral("SetOptions"), arguments);
}
