#include "orgfreedesktopgeocluesatelliteinterface.h"

#include "dbusfield.h"

OrgFreedesktopGeoclueSatelliteInterface::OrgFreedesktopGeoclueSatelliteInterface(const QString &service, const QString &path,
                                                                                 const QDBusConnection &connection, QObject *parent)
    : QDBusAbstractInterface(service, path, staticInterfaceName(), connection, parent)
{
}

OrgFreedesktopGeoclueSatelliteInterface::~OrgFreedesktopGeoclueSatelliteInterface() = default;

QDBusPendingReply<int, int, int, QList<qint32>, QList<QGeoSatelliteInfo> > OrgFreedesktopGeoclueSatelliteInterface::GetLastSatellite()
{
    return asyncCallWithArgumentList(QStringLiteral("GetLastSatellite"), QList<QVariant>());
}

QDBusReply<int> OrgFreedesktopGeoclueSatelliteInterface::GetLastSatellite(int &satelliteUsed, int &satelliteVisible, QList<qint32> &usedPrn, QList<QGeoSatelliteInfo> &satInfo)
{
    const QDBusMessage reply = callWithArgumentList(QDBus::Block, QStringLiteral("GetLastSatellite"), QList<QVariant>());
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().count() == 5) {
        const QList<QVariant> values = reply.arguments();
        satelliteUsed = replyValue<int>(values.at(1));
        satelliteVisible = replyValue<int>(values.at(2));
        usedPrn = replyValue<QList<qint32>>(values.at(3));
        satInfo = replyValue<QList<QGeoSatelliteInfo>>(values.at(4));
    }
    return reply;
}

QDBusPendingReply<int, int, int, QList<qint32>, QList<QGeoSatelliteInfo> > OrgFreedesktopGeoclueSatelliteInterface::GetSatellite()
{
    return asyncCallWithArgumentList(QStringLiteral("GetSatellite"), QList<QVariant>());
}

QDBusReply<int> OrgFreedesktopGeoclueSatelliteInterface::GetSatellite(int &satelliteUsed, int &satelliteVisible, QList<qint32> &usedPrn, QList<QGeoSatelliteInfo> &satInfo)
{
    const QDBusMessage reply = callWithArgumentList(QDBus::Block, QStringLiteral("GetSatellite"), QList<QVariant>());
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().count() == 5) {
        const QList<QVariant> values = reply.arguments();
        satelliteUsed = replyValue<int>(values.at(1));
        satelliteVisible = replyValue<int>(values.at(2));
        usedPrn = replyValue<QList<qint32>>(values.at(3));
        satInfo = replyValue<QList<QGeoSatelliteInfo>>(values.at(4));
    }
    return reply;
}
