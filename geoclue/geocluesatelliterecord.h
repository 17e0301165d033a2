// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors
#ifndef GEOCLUESATELLITERECORD_H
#define GEOCLUESATELLITERECORD_H

#include "geocluedialect.h"
#include "qtpositioningcompat.h"

#include <QtCore/QMetaType>
#include <QtPositioning/QGeoSatelliteInfo>

QT_BEGIN_NAMESPACE
class QDBusArgument;
QT_END_NAMESPACE

// Geoclue's satellite record, (iiii) on the wire, held as a QGeoSatelliteInfo.
// The plugin's own type: QtDBus keeps one registration per type for the
// whole process, so Qt's QGeoSatelliteInfo is left as the application has it.
class GeoclueSatelliteRecord
{
public:
    GeoclueSatelliteRecord() = default;
    explicit GeoclueSatelliteRecord(const QGeoSatelliteInfo &satellite) : m_satellite(satellite) {}

    const QGeoSatelliteInfo &satellite() const { return m_satellite; }

    // Reads a record whose shape is known to be (iiii) into satellite, as
    // the truth: elevation and azimuth by the provider's order, a value
    // outside its range (-90 to 90, 0 to 360) left unset, and the system
    // from the number. satellite may hold an earlier record: every value is
    // set or cleared.
    static void read(const QDBusArgument &argument, QGeoSatelliteInfo &satellite,
                     GeoclueDialect::RecordOrder order = GeoclueDialect::RecordOrder::ElevationAzimuth);

    // Makes the type known to QtDBus, once; cheap to call again.
    static void registerMetaType();

private:
    QGeoSatelliteInfo m_satellite;
};

Q_DECLARE_METATYPE(GeoclueSatelliteRecord)

QDBusArgument &operator<<(QDBusArgument &argument, const GeoclueSatelliteRecord &record);
// A record other than (iiii), a variant included, is passed over and reads
// as an empty one.
const QDBusArgument &operator>>(const QDBusArgument &argument, GeoclueSatelliteRecord &record);

#endif // GEOCLUESATELLITERECORD_H
