// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef PERSONALITY_H
#define PERSONALITY_H

#include "providerinfo.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <optional>

// The way one of the providers that devices run speaks Geoclue 1: its names
// on the bus, the unit of its speed, the order of its satellite records,
// which calls it never answers, how often it reports. The stand-in keeps its
// reports as Geoclue documents them (speed in knots, records as number,
// elevation, azimuth, signal) and writes them out through its personality.
class Personality
{
public:
    enum class SpeedUnit { Knots, MetresPerSecond, NoVelocity };
    enum class Climb { AsMeasured, NeverSet };
    enum class RecordOrder { ElevationAzimuth, AzimuthElevation, NoSatellites };
    enum class Accuracy { AsMeasured, DetailedEvenWithoutFix, ConstantDetailed, PostalCode };
    enum class ReferenceAnswer { Answered, Held };
    // How GetSatellite (and GetLastSatellite) is answered.
    enum class SatelliteRequest { Records, Held, Counts, UnknownMethod };
    enum class SatelliteRequestStamp { AsReported, Garbage };
    enum class SwitchOff { StatusOnly, EmptyPositionFirst };
    enum class PositionCadence { EveryFix, WhenChanged, AtMostEveryTenSeconds };
    enum class VelocityCadence { AfterEveryFix, BeforeEveryFix, WhenChanged, Never };

    // Which reports of a fix go out, and in which order.
    struct Cadence
    {
        PositionCadence position;
        VelocityCadence velocity;
    };

    // The timestamp a garbage-stamping provider answers GetSatellite with.
    static constexpr int garbageTimestamp = 0x7fffffff;

    // As Geoclue documents it; the stand-in's own provider.
    static Personality documented();
    static std::optional<Personality> named(const QString &name);
    static QStringList names();
    // "records", "none", "counts", "unknown".
    static std::optional<SatelliteRequest> satelliteRequestNamed(const QString &mode);

    QString name() const;
    // What the master announces and GetProviderInfo answers, and the name
    // and path the provider takes.
    ProviderInfo provider() const;
    ReferenceAnswer referenceAnswer() const;
    SatelliteRequest satelliteRequest() const;
    SwitchOff switchOff() const;
    bool sendsVelocity() const;
    bool sendsSatellites() const;
    // For SetPeriodicReports, and for a replayed track.
    Cadence periodicCadence() const;
    Cadence replayCadence() const;

    // Reports as Geoclue documents them, written as this provider writes them.
    QVariantList position(const QVariantList &documented) const;
    QVariantList velocity(const QVariantList &documented) const;
    QVariantList satellites(const QVariantList &documented) const;
    // Its answer to GetSatellite in that mode (Records or Counts).
    QVariantList satelliteReply(const QVariantList &documented, SatelliteRequest mode) const;
    // The report a provider whose location is switched off sends first.
    QVariantList switchedOffPosition() const;

private:
    struct Traits
    {
        const char *name;
        const char *providerName;
        const char *description;
        const char *serviceSuffix; // after org.freedesktop.Geoclue.Providers.
        SpeedUnit speedUnit;
        Climb climb;
        RecordOrder recordOrder;
        Accuracy accuracy;
        ReferenceAnswer referenceAnswer;
        SatelliteRequest satelliteRequest;
        SatelliteRequestStamp satelliteRequestStamp;
        SwitchOff switchOff;
        Cadence periodicCadence;
        Cadence replayCadence;
    };

    explicit Personality(const Traits &traits);
    static const QVector<Traits> &table();

    QVariantList accuracyApplied(const QVariantList &documented) const;

    Traits m_traits;
};

#endif
