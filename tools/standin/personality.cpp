// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "personality.h"

#include "geoclue.h"

#include <QtNumeric>

#include <utility>

namespace {

using Cadence = Personality::Cadence;
using PositionCadence = Personality::PositionCadence;
using VelocityCadence = Personality::VelocityCadence;

// Translates reports from the documented form into the dialect of one provider, chosen by name
// from a table with one row of traits each. The translating methods work on a copy, change only
// what the traits ask for and pass a list of unexpected shape through. Callers therefore keep one
// documented report and derive each provider's form from it. Cadences, held answers and switch-off
// behaviour are only told from here; acting on them is up to the caller.
const Cadence everyFix{PositionCadence::EveryFix, VelocityCadence::AfterEveryFix};
const Cadence velocityWhenChanged{PositionCadence::EveryFix, VelocityCadence::WhenChanged};
const Cadence velocityFirst{PositionCadence::EveryFix, VelocityCadence::BeforeEveryFix};
const Cadence whenChanged{PositionCadence::WhenChanged, VelocityCadence::WhenChanged};
const Cadence positionsOnly{PositionCadence::EveryFix, VelocityCadence::Never};
const Cadence sparsePositions{PositionCadence::AtMostEveryTenSeconds, VelocityCadence::Never};

// A nautical mile is 1852 m and an hour 3600 s, so 10 knots become about 5.14 m/s.
constexpr double metresPerSecondPerKnot = 1852.0 / 3600.0;

// A cell or Wi-Fi fix: somewhere in a postal code's area.
constexpr double postalCodeMetres = 2500.0;
// What a gpsd-fed provider claims of every fix.
constexpr double gpsdHorizontalMetres = 24.0;
constexpr double gpsdVerticalMetres = 60.0;

// List lengths, tested before the item positions below are used as indexes.
enum { positionSize = 6, velocitySize = 5, satelliteSize = 5 };
enum { fieldsItem = 0, timestampItem = 1 };
enum { altitudeItem = 4, accuracyItem = 5 };
enum { speedItem = 2, climbItem = 4 };
// Satellite reports have no fields item, so their timestamp comes first.
enum { satelliteTimestampItem = 0, usedPrnsItem = 3, recordsItem = 4 };

} // namespace

Personality::Personality(const Traits &traits)
    : m_traits(traits)
{
    // The methods below compare variants with the record types and wrap new records, so the types
    // are registered before any of them can run.
    registerWireShapes();
}

// Jolla's Hybris provider and the community's share their name on the bus;
// only the description tells them apart.
const QVector<Personality::Traits> &Personality::table()
{
    using Order = RecordOrder;
    // The documented row must stay first, as documented() takes the first one. Each row ends with
    // two cadences: the one for periodic reports, then the one for a replay. The names in the
    // first column are what named() accepts and names() lists.
    static const QVector<Traits> traits{
        {"documented", "StandIn", "Stand-in provider", "StandIn", SpeedUnit::Knots,
         Climb::AsMeasured, Order::ElevationAzimuth, Accuracy::AsMeasured,
         ReferenceAnswer::Answered, SatelliteRequest::Records, SatelliteRequestStamp::AsReported,
         SwitchOff::StatusOnly, everyFix, velocityWhenChanged},
        {"gpsd3", "Gpsd3", "Gpsd3 provider", "Gpsd3", SpeedUnit::MetresPerSecond,
         Climb::AsMeasured, Order::AzimuthElevation, Accuracy::ConstantDetailed,
         ReferenceAnswer::Answered, SatelliteRequest::Held, SatelliteRequestStamp::AsReported,
         SwitchOff::StatusOnly, whenChanged, whenChanged},
        {"hybris", "Hybris", "Android GPS provider", "Hybris", SpeedUnit::Knots, Climb::NeverSet,
         Order::ElevationAzimuth, Accuracy::DetailedEvenWithoutFix, ReferenceAnswer::Answered,
         SatelliteRequest::Records, SatelliteRequestStamp::Garbage, SwitchOff::EmptyPositionFirst,
         velocityFirst, velocityFirst},
        {"hybris-community", "Hybris", "Hybris GPS provider", "Hybris",
         SpeedUnit::MetresPerSecond, Climb::AsMeasured, Order::AzimuthElevation,
         Accuracy::AsMeasured, ReferenceAnswer::Held, SatelliteRequest::Records,
         SatelliteRequestStamp::AsReported, SwitchOff::StatusOnly, whenChanged, whenChanged},
        {"mls", "Mlsdb", "Mozilla Location Services provider", "Mlsdb", SpeedUnit::NoVelocity,
         Climb::AsMeasured, Order::NoSatellites, Accuracy::PostalCode, ReferenceAnswer::Answered,
         SatelliteRequest::UnknownMethod, SatelliteRequestStamp::AsReported, SwitchOff::StatusOnly,
         positionsOnly, sparsePositions},
    };
    return traits;
}

Personality Personality::documented()
{
    return Personality(table().first());
}

// Matches the exact spelling, case included, and gives nullopt for anything else, so it also
// serves as a test of a name.
std::optional<Personality> Personality::named(const QString &name)
{
    for (const Traits &traits : table()) {
        if (name == QLatin1String(traits.name))
            return Personality(traits);
    }
    return std::nullopt;
}

QStringList Personality::names()
{
    QStringList result;
    for (const Traits &traits : table())
        result.append(QLatin1String(traits.name));
    return result;
}

std::optional<Personality::SatelliteRequest> Personality::satelliteRequestNamed(const QString &mode)
{
    if (mode == QLatin1String("records"))
        return SatelliteRequest::Records;
    // \"none\" selects Held, not a reply with empty lists; that one is \"counts\".
    if (mode == QLatin1String("none"))
        return SatelliteRequest::Held;
    if (mode == QLatin1String("counts"))
        return SatelliteRequest::Counts;
    if (mode == QLatin1String("unknown"))
        return SatelliteRequest::UnknownMethod;
    return std::nullopt;
}

QString Personality::name() const
{
    return QLatin1String(m_traits.name);
}

// Service and path get the same suffix, so they stay a pair: for gpsd3 both end in Gpsd3.
ProviderInfo Personality::provider() const
{
    const QLatin1String suffix(m_traits.serviceSuffix);
    return {QLatin1String(m_traits.providerName), QLatin1String(m_traits.description),
            QLatin1String(GeoclueNames::ProviderServicePrefix) + suffix,
            QLatin1String(GeoclueNames::ProviderPathPrefix) + suffix};
}

Personality::ReferenceAnswer Personality::referenceAnswer() const
{
    return m_traits.referenceAnswer;
}

Personality::SatelliteRequest Personality::satelliteRequest() const
{
    return m_traits.satelliteRequest;
}

Personality::SwitchOff Personality::switchOff() const
{
    return m_traits.switchOff;
}

// Derived from the speed unit that velocity() tests too, so the two cannot disagree.
bool Personality::sendsVelocity() const
{
    return m_traits.speedUnit != SpeedUnit::NoVelocity;
}

bool Personality::sendsSatellites() const
{
    return m_traits.recordOrder != RecordOrder::NoSatellites;
}

Personality::Cadence Personality::periodicCadence() const
{
    return m_traits.periodicCadence;
}

Personality::Cadence Personality::replayCadence() const
{
    return m_traits.replayCadence;
}

// Reports of other shapes (a test's own) go out as they are.
QVariantList Personality::position(const QVariantList &documented) const
{
    // The size is tested first, so the accuracy item exists when its type is looked at.
    if (documented.size() != positionSize
        || documented[accuracyItem].userType() != qMetaTypeId<WireAccuracy>())
        return documented;
    return accuracyApplied(documented);
}

QVariantList Personality::accuracyApplied(const QVariantList &documented) const
{
    using namespace GeoclueNames;
    const int fields = documented[fieldsItem].toInt();
    WireAccuracy accuracy = qvariant_cast<WireAccuracy>(documented[accuracyItem]);
    QVariantList result = documented;
    switch (m_traits.accuracy) {
    case Accuracy::AsMeasured:
        return documented;
    case Accuracy::DetailedEvenWithoutFix:
        // With a fix, only the level is forced and the measured distances stay; without one, the
        // level is still detailed but both distances become NaN.
        accuracy.level = DetailedAccuracy;
        if (fields == NoPositionFields)
            accuracy.horizontal = accuracy.vertical = qQNaN();
        break;
    case Accuracy::ConstantDetailed:
        // Replaces whatever was measured, and does so for a report without a fix as well.
        accuracy = {DetailedAccuracy, gpsdHorizontalMetres, gpsdVerticalMetres};
        break;
    case Accuracy::PostalCode:
        // Cells and Wi-Fi networks tell no altitude.
        if (fields == NoPositionFields)
            return documented;
        // Drops the altitude bit and keeps the others as they were: latitude, longitude and
        // altitude become latitude and longitude. The value is zeroed along with its bit.
        result[fieldsItem] = fields & (Latitude | Longitude);
        result[altitudeItem] = 0.0;
        accuracy = {PostalCodeAccuracy, postalCodeMetres, qQNaN()};
        break;
    }
    result[accuracyItem] = QVariant::fromValue(accuracy);
    return result;
}

QVariantList Personality::velocity(const QVariantList &documented) const
{
    // Comes before the size check, so the answer is all zeros, timestamp included, whatever report
    // was passed in.
    if (m_traits.speedUnit == SpeedUnit::NoVelocity)
        return {0, 0, 0.0, 0.0, 0.0};
    if (documented.size() != velocitySize)
        return documented;
    QVariantList result = documented;
    // Documented speeds are in knots, so only this unit needs a conversion; the default 10.0 goes
    // out as about 5.14.
    if (m_traits.speedUnit == SpeedUnit::MetresPerSecond)
        result[speedItem] = documented[speedItem].toDouble() * metresPerSecondPerKnot;
    if (m_traits.climb == Climb::NeverSet) {
        // Bit and value are cleared together, so a reader that ignores the fields finds no climb
        // either.
        result[fieldsItem] = documented[fieldsItem].toInt() & ~GeoclueNames::Climb;
        result[climbItem] = 0.0;
    }
    return result;
}

QVariantList Personality::satellites(const QVariantList &documented) const
{
    if (m_traits.recordOrder == RecordOrder::NoSatellites)
        return Geoclue::satellite(0, {}, {});
    // Documented records are already in elevation, azimuth order and need no copy. The size test
    // again guards the index after it.
    if (m_traits.recordOrder == RecordOrder::ElevationAzimuth || documented.size() != satelliteSize
        || documented[recordsItem].userType() != qMetaTypeId<QList<WireSatellite>>())
        return documented;
    QList<WireSatellite> records = qvariant_cast<QList<WireSatellite>>(documented[recordsItem]);
    // Swaps within the copied list, leaving the caller's report alone: the record 5, 45, 90, 38
    // goes out as 5, 90, 45, 38.
    for (WireSatellite &record : records)
        std::swap(record.elevation, record.azimuth);
    QVariantList result = documented;
    result[recordsItem] = QVariant::fromValue(records);
    return result;
}

// The mode is passed in rather than read from the traits, so a caller can answer in another way
// than the personality's own.
QVariantList Personality::satelliteReply(const QVariantList &documented, SatelliteRequest mode) const
{
    QVariantList reply = satellites(documented);
    if (reply.size() != satelliteSize)
        return reply;
    // Only the two lists are emptied; the counts before them stay, so the default report still
    // says 2 used and 3 visible.
    if (mode == SatelliteRequest::Counts) {
        reply[usedPrnsItem] = QVariant::fromValue(QList<int>());
        reply[recordsItem] = QVariant::fromValue(QList<WireSatellite>());
    }
    // Touches replies to a request only; what satellites() returns by itself keeps the reported
    // timestamp.
    if (m_traits.satelliteRequestStamp == SatelliteRequestStamp::Garbage)
        reply[satelliteTimestampItem] = garbageTimestamp;
    return reply;
}

QVariantList Personality::switchedOffPosition() const
{
    // An all-zero report still goes through the accuracy rules: gpsd3 gives it 24 m and 60 m,
    // hybris a detailed level with NaN distances, while documented and mls leave it as it is.
    return position(Geoclue::position(0, 0, 0.0, 0.0, 0.0, 0, 0.0, 0.0));
}
