// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUENAMES_H
#define GEOCLUENAMES_H

// Geoclue 1's names on the bus and the numbers of its enums: the one place
// they are spelled for the plugin, the stand-in, the tests and the
// benchmarks. Header only and free of Qt, so that programs use it without
// linking the plugin's parts, the libdbus emitter too. The names are Latin-1
// literals: QLatin1String(name) or QString::fromLatin1(name) under Qt 5 and
// Qt 6 alike.
namespace GeoclueNames {

// The master, at one well-known name and path.
inline constexpr char MasterService[] = "org.freedesktop.Geoclue.Master";
inline constexpr char MasterPath[] = "/org/freedesktop/Geoclue/Master";

// Providers take names and paths under these.
inline constexpr char ProviderServicePrefix[] = "org.freedesktop.Geoclue.Providers.";
inline constexpr char ProviderPathPrefix[] = "/org/freedesktop/Geoclue/Providers/";

inline constexpr char MasterInterface[] = "org.freedesktop.Geoclue.Master";
inline constexpr char MasterClientInterface[] = "org.freedesktop.Geoclue.MasterClient";
inline constexpr char GeoclueInterface[] = "org.freedesktop.Geoclue";
inline constexpr char PositionInterface[] = "org.freedesktop.Geoclue.Position";
inline constexpr char VelocityInterface[] = "org.freedesktop.Geoclue.Velocity";
inline constexpr char SatelliteInterface[] = "org.freedesktop.Geoclue.Satellite";

// Errors that Geoclue's services answer with.
inline constexpr char ErrorFailed[] = "org.freedesktop.Geoclue.Error.Failed";
inline constexpr char ErrorNotAvailable[] = "org.freedesktop.Geoclue.Error.NotAvailable";

// Members that the plugin and the services on the other side both name.
// Master
inline constexpr char CreateMember[] = "Create";
// Geoclue
inline constexpr char AddReferenceMember[] = "AddReference";
inline constexpr char RemoveReferenceMember[] = "RemoveReference";
inline constexpr char SetOptionsMember[] = "SetOptions";
inline constexpr char GetStatusMember[] = "GetStatus";
inline constexpr char StatusChangedMember[] = "StatusChanged";
// MasterClient
inline constexpr char SetRequirementsMember[] = "SetRequirements";
inline constexpr char PositionStartMember[] = "PositionStart";
inline constexpr char PositionProviderChangedMember[] = "PositionProviderChanged";
// Position, Velocity, Satellite
inline constexpr char GetPositionMember[] = "GetPosition";
inline constexpr char PositionChangedMember[] = "PositionChanged";
inline constexpr char GetVelocityMember[] = "GetVelocity";
inline constexpr char VelocityChangedMember[] = "VelocityChanged";
inline constexpr char GetSatelliteMember[] = "GetSatellite";
inline constexpr char SatelliteChangedMember[] = "SatelliteChanged";

// Must match Geoclue's GeocluePositionFields: which of a position report's
// values are set.
enum PositionField : int {
    NoPositionFields = 0,
    Latitude = 1 << 0,
    Longitude = 1 << 1,
    Altitude = 1 << 2
};

// Must match Geoclue's GeoclueVelocityFields.
enum VelocityField : int {
    NoVelocityFields = 0,
    Speed = 1 << 0,
    Direction = 1 << 1,
    Climb = 1 << 2
};

// Must match Geoclue's GeoclueResourceFlags: what a client lets the master
// use (SetRequirements).
enum ResourceFlag : int {
    NoResources = 0,
    NetworkResource = 1 << 0,
    CellResource = 1 << 1,
    GpsResource = 1 << 2,
    AllResources = (1 << 10) - 1
};

// Must match Geoclue's GeoclueAccuracyLevel.
enum AccuracyLevel : int {
    NoAccuracy = 0,
    CountryAccuracy,
    RegionAccuracy,
    LocalityAccuracy,
    PostalCodeAccuracy,
    StreetAccuracy,
    DetailedAccuracy
};

// Must match Geoclue's GeoclueStatus (GetStatus, StatusChanged).
enum Status : int {
    ErrorStatus = 0,
    UnavailableStatus,
    AcquiringStatus,
    AvailableStatus
};

} // namespace GeoclueNames

#endif // GEOCLUENAMES_H
