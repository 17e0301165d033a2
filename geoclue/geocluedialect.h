// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUEDIALECT_H
#define GEOCLUEDIALECT_H

#include <QtCore/QString>
#include <QtPositioning/QGeoSatelliteInfo>

// How a provider's reports read. Geoclue documents one way; the providers
// that devices run each deviate from it in their own, and the application
// gets the truth from every one of them: speed in m/s, elevation and azimuth
// each where it belongs. A provider the table does not know is read as
// documented.
//
// | dialect          | service                   | description            | speed | record         | AddReference | GetSatellite |
// |------------------|---------------------------|------------------------|-------|----------------|--------------|--------------|
// | documented       | any other                 |                        | knots | (n, el, az, s) | answered     | usable       |
// | hybris (1)       | ...Providers.Hybris       | "Android GPS provider" | knots | (n, el, az, s) | answered     | usable       |
// | hybris-community | ...Providers.Hybris       | any other              | m/s   | (n, az, el, s) | never        | usable       |
// | gpsd3            | ...Providers.Gpsd3        |                        | m/s   | (n, az, el, s) | answered     | not usable   |
// | mls              | ...Providers.Mlsdb        |                        | none  | none           | answered     | not usable   |
//
// (1) An empty position of time 0 comes before its status "unavailable".
struct GeoclueDialect
{
    enum class SpeedUnit { Knots, MetresPerSecond };
    enum class RecordOrder { ElevationAzimuth, AzimuthElevation };

    // The dialect of the provider with that service name and description.
    static GeoclueDialect of(const QString &service, const QString &description);
    // The satellite system that the number belongs to, by the ranges that
    // providers and gpsd number satellites in; Undefined for the rest and
    // for the systems this Qt does not know.
    static QGeoSatelliteInfo::SatelliteSystem systemOf(int number);

    // A report's speed in m/s.
    double metresPerSecond(double speed) const;
    // A position report that only heralds the status "unavailable" (Jolla's
    // provider sends an empty one, of time 0, when location is switched
    // off): the status tells, the report is no outage of its own.
    bool isSwitchOffNotice(int fields, int timestamp) const
    {
        return heraldsSwitchOff && fields == 0 && timestamp == 0;
    }

    const char *name;
    SpeedUnit speedUnit;
    RecordOrder recordOrder;
    // Some providers never answer the reference: it is held all the same.
    bool answersReference;
    // Whether "GetSatellite" gives real lists: some never answer it, or
    // answer counts without records.
    bool answersSatelliteRequest;
    bool heraldsSwitchOff = false;
};

#endif // GEOCLUEDIALECT_H
