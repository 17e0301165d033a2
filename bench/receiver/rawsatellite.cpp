/*
 * Carries RawSatellite to and from a D-Bus structure of four integers. They go by position alone,
 * so both operators must name the fields in the same order.
 */
#include "rawsatellite.h"

#include <QtDBus/QDBusArgument>

QDBusArgument &operator<<(QDBusArgument &argument, const RawSatellite &satellite)
{
    argument.beginStructure();
    argument << satellite.prn << satellite.elevation << satellite.azimuth << satellite.strength;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, RawSatellite &satellite)
{
    argument.beginStructure();
    argument >> satellite.prn >> satellite.elevation >> satellite.azimuth >> satellite.strength;
    argument.endStructure();
    return argument;
}
