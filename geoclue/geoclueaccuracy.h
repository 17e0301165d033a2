// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUEACCURACY_H
#define GEOCLUEACCURACY_H

#include "geocluenames.h"

#include <QtCore/QMetaType>
#include <QtCore/QtGlobal>

QT_BEGIN_NAMESPACE
class QDBusArgument;
QT_END_NAMESPACE

// Geoclue's accuracy record, (idd) on the wire: must match Geoclue's own
// GeoclueAccuracy. The plugin's type, under a name of its own: QtDBus keeps
// one registration per type for the whole process.
class GeoclueAccuracy
{
public:
    // Geoclue numbers its levels 0 to 6. Any number that arrives is kept,
    // hence the fixed underlying type.
    enum Level : qint32 {
        None = GeoclueNames::NoAccuracy,
        Country = GeoclueNames::CountryAccuracy,
        Region = GeoclueNames::RegionAccuracy,
        Locality = GeoclueNames::LocalityAccuracy,
        PostalCode = GeoclueNames::PostalCodeAccuracy,
        Street = GeoclueNames::StreetAccuracy,
        Detailed = GeoclueNames::DetailedAccuracy
    };

    GeoclueAccuracy() = default;
    GeoclueAccuracy(Level level, double horizontalAccuracy, double verticalAccuracy)
        : m_level(level), m_horizontalAccuracy(horizontalAccuracy), m_verticalAccuracy(verticalAccuracy)
    {
    }

    Level level() const { return m_level; }
    void setLevel(Level level) { m_level = level; }

    double horizontalAccuracy() const { return m_horizontalAccuracy; }  // metres, NaN for none
    void setHorizontalAccuracy(double metres) { m_horizontalAccuracy = metres; }

    double verticalAccuracy() const { return m_verticalAccuracy; }      // metres, NaN for none
    void setVerticalAccuracy(double metres) { m_verticalAccuracy = metres; }

    // Makes the type known to QtDBus, once; cheap to call again.
    static void registerMetaType();

private:
    Level m_level = None;               // item 0
    double m_horizontalAccuracy = 0.0;  // item 1
    double m_verticalAccuracy = 0.0;    // item 2
};

Q_DECLARE_METATYPE(GeoclueAccuracy)

QDBusArgument &operator<<(QDBusArgument &argument, const GeoclueAccuracy &accuracy);
const QDBusArgument &operator>>(const QDBusArgument &argument, GeoclueAccuracy &accuracy);

#endif // GEOCLUEACCURACY_H
