#include "geoclue.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDateTime>
#include <QList>

// In the record's namespace, where Qt's marshalling templates look for them.
namespace Geoclue {

QDBusArgument &operator<<(QDBusArgument &argument, const SatelliteRecord &info)
{
    argument.beginStructure();
    argument << info.prn << info.elevation << info.azimuth << info.snr;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SatelliteRecord &info)
{
    argument.beginStructure();
    argument >> info.prn >> info.elevation >> info.azimuth >> info.snr;
    argument.endStructure();
    return argument;
}

} // namespace Geoclue

namespace {

int now()
{
    return int(QDateTime::currentSecsSinceEpoch());
}

} // namespace

ProviderInfo Geoclue::defaultProvider()
{
    return {QStringLiteral("StandIn"), QStringLiteral("Stand-in provider"), providerService,
            providerPath};
}

QString Geoclue::clientPath(int n)
{
    return masterPath + QStringLiteral("/client") + QString::number(n);
}

QVariantList Geoclue::defaultPosition()
{
    return position(7, now(), 48.8584, 2.2945, 35.0, 6, 5.0, 8.0);
}

QVariantList Geoclue::position(int fields, int timestamp, double latitude, double longitude,
                               double altitude, int level, double horizontal, double vertical)
{
    QDBusArgument accuracy;
    accuracy.beginStructure();
    accuracy << level << horizontal << vertical;
    accuracy.endStructure();
    return {fields, timestamp, latitude, longitude, altitude, QVariant::fromValue(accuracy)};
}

QVariantList Geoclue::defaultVelocity()
{
    return {7, now(), 10.0, 90.0, 0.5};
}

QVariantList Geoclue::defaultSatellite()
{
    return satellite(now(), {5, 12}, {{5, 45, 90, 38}, {12, 30, 180, 30}, {20, 10, 270, 20}});
}

QVariantList Geoclue::satellite(int timestamp, const QList<int> &used,
                                const QList<SatelliteRecord> &visible)
{
    // An array of structures needs a registered element type to carry its signature.
    static const bool registered = (qDBusRegisterMetaType<SatelliteRecord>(),
                                    qDBusRegisterMetaType<QList<SatelliteRecord>>(), true);
    Q_UNUSED(registered)

    return {timestamp, used.size(), visible.size(), QVariant::fromValue(used),
            QVariant::fromValue(visible)};
}
