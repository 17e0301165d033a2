// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geocluereports.h"

#include "geocluenames.h"
#include "geocluesatellitelist.h"
#include "geocluesatellitenumbers.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>

namespace {

// An exact match on the whole signature also fixes the number and types of the arguments, so
// position() and velocity() can index them without a size check: "iiddd(idd)" means six, the last
// at index 5.
bool hasSignature(const QDBusMessage &message, const char *signature)
{
    return message.signature() == QLatin1String(signature);
}

double number(const QVariantList &arguments, int i)
{
    return arguments.at(i).toDouble();
}

// A list argument of a message, whatever it holds: the readers take any
// shape, and anything that is not marshalled reads as an empty list.
template <typename List>
List marshalledList(const QVariant &value)
{
    List list;
    value.value<QDBusArgument>() >> list;
    return list;
}

} // namespace

// Compared here rather than by QGeoCoordinate, which would cost an
// allocation per report.
bool GeoclueReports::Position::hasPosition() const
{
    return (fields & GeoclueNames::Latitude) && (fields & GeoclueNames::Longitude)
        && latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180;
}

std::optional<GeoclueReports::Position> GeoclueReports::position(const QDBusMessage &message)
{
    if (!hasSignature(message, PositionSignature))
        return std::nullopt;
    const QVariantList arguments = message.arguments();
    Position position;
    // Values are copied whether or not their bit in fields is set, unlike in velocity(), so a
    // number here counts only if fields claims it.
    position.fields = arguments.at(0).toInt();
    position.timestamp = arguments.at(1).toInt();
    position.latitude = number(arguments, 2);
    position.longitude = number(arguments, 3);
    position.altitude = number(arguments, 4);
    // The accuracy is a D-Bus structure, which arrives still marshalled, unlike the plain numbers
    // before it, and has to be demarshalled by the cast.
    position.accuracy = qdbus_cast<GeoclueAccuracy>(arguments.at(5));
    return position;
}

std::optional<GeoclueReports::Velocity> GeoclueReports::velocity(const QDBusMessage &message,
                                                                 const GeoclueDialect &dialect)
{
    if (!hasSignature(message, VelocitySignature))
        return std::nullopt;
    const QVariantList arguments = message.arguments();
    Velocity velocity;
    velocity.fields = arguments.at(0).toInt();
    // Argument 1, the time, is skipped. With fields 5 (Speed and Climb), direction stays NaN; a
    // speed of 10 becomes about 5.14 under a dialect in knots and stays 10 under one in m/s.
    if (velocity.fields & GeoclueNames::Speed)
        velocity.speed = dialect.metresPerSecond(number(arguments, 2));
    if (velocity.fields & GeoclueNames::Direction)
        velocity.direction = number(arguments, 3);
    if (velocity.fields & GeoclueNames::Climb)
        velocity.climb = number(arguments, 4);
    return velocity;
}

std::optional<GeoclueReports::Satellites> GeoclueReports::satellites(const QDBusMessage &message,
                                                                     const GeoclueDialect &dialect)
{
    const QVariantList arguments = message.arguments();
    const auto isInt32 = [&arguments](int i) { return arguments.at(i).userType() == QMetaType::Int; };
    // The size is tested first because isInt32 indexes the arguments, and at() must not go past
    // their end.
    if (arguments.size() != 5 || !isInt32(0) || !isInt32(1) || !isInt32(2))
        return std::nullopt;
    Satellites satellites;
    // The counts are not reconciled with the lists, so used may be 8 while usedNumbers is empty.
    satellites.used = arguments.at(1).toInt();
    satellites.visible = arguments.at(2).toInt();
    satellites.usedNumbers = marshalledList<GeoclueSatelliteNumbers>(arguments.at(3)).numbers();
    // Read directly rather than through marshalledList, whose operator>> assumes ElevationAzimuth
    // and would swap the two angles for a dialect that sends azimuth first.
    satellites.inView =
        GeoclueSatelliteList::read(arguments.at(4).value<QDBusArgument>(), dialect.recordOrder).satellites();
    return satellites;
}
