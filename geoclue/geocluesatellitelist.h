// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUESATELLITELIST_H
#define GEOCLUESATELLITELIST_H

#include "geocluedialect.h"
#include "qtpositioningcompat.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtPositioning/QGeoSatelliteInfo>

QT_BEGIN_NAMESPACE
class QDBusArgument;
QT_END_NAMESPACE

// A satellite list, a(iiii) on the wire, read straight into QGeoSatelliteInfos
// (geocluesatelliterecord.h). The plugin's own type: QtDBus keeps one
// registration per type for the whole process, so Qt's QList<QGeoSatelliteInfo>
// is left as the application has it.
class GeoclueSatelliteList
{
public:
    GeoclueSatelliteList() = default;
    explicit GeoclueSatelliteList(QList<QGeoSatelliteInfo> satellites) : m_satellites(std::move(satellites)) {}

    const QList<QGeoSatelliteInfo> &satellites() const { return m_satellites; }

    // The records of an argument of any shape, read in the provider's order
    // (geocluesatelliterecord.h); the stream operator reads them in the
    // documented one.
    static GeoclueSatelliteList read(const QDBusArgument &argument, GeoclueDialect::RecordOrder order);

    // Makes the list and its record known to QtDBus, once; cheap to call again.
    static void registerMetaType();

private:
    QList<QGeoSatelliteInfo> m_satellites;
};

Q_DECLARE_METATYPE(GeoclueSatelliteList)

QDBusArgument &operator<<(QDBusArgument &argument, const GeoclueSatelliteList &list);
// The reader takes whatever shape arrives without aborting: an array other
// than a(iiii), or anything else, variants included, is passed over and
// holds no records.
const QDBusArgument &operator>>(const QDBusArgument &argument, GeoclueSatelliteList &list);

#endif // GEOCLUESATELLITELIST_H
