#include "geoclue.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDateTime>
#include <QList>

namespace {

struct SatelliteInfo
{
    int prn;
    int elevation;
    int azimuth;
    int snr;
};

} // namespace

Q_DECLARE_METATYPE(SatelliteInfo)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const SatelliteInfo &info)
{
    argument.beginStructure();
    argument << info.prn << info.elevation << info.azimuth << info.snr;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, SatelliteInfo &info)
{
    argument.beginStructure();
    argument >> info.prn >> info.elevation >> info.azimuth >> info.snr;
    argument.endStructure();
    return argument;
}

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
    QDBusArgument accuracy;
    accuracy.beginStructure();
    accuracy << 6 << 5.0 << 8.0;
    accuracy.endStructure();
    return {7, now(), 48.8584, 2.2945, 35.0, QVariant::fromValue(accuracy)};
}

QVariantList Geoclue::defaultVelocity()
{
    return {7, now(), 10.0, 90.0, 0.5};
}

QVariantList Geoclue::defaultSatellite()
{
    // An array of structures needs a registered element type to carry its signature.
    static const bool registered = (qDBusRegisterMetaType<SatelliteInfo>(),
                                    qDBusRegisterMetaType<QList<SatelliteInfo>>(), true);
    Q_UNUSED(registered)

    const QList<int> used{5, 12};
    const QList<SatelliteInfo> visible{{5, 45, 90, 38}, {12, 30, 180, 30}, {20, 10, 270, 20}};
    return {now(), used.size(), visible.size(), QVariant::fromValue(used),
            QVariant::fromValue(visible)};
}
