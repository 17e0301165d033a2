// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors
#ifndef GEOCLUESATELLITENUMBERS_H
#define GEOCLUESATELLITENUMBERS_H

#include <QtCore/QList>
#include <QtCore/QMetaType>

QT_BEGIN_NAMESPACE
class QDBusArgument;
QT_END_NAMESPACE

// The numbers (PRNs) of the satellites in use, ai on the wire. The plugin's
// own type: QtDBus keeps one registration per type for the whole process,
// and QList<int> is the application's.
class GeoclueSatelliteNumbers
{
public:
    GeoclueSatelliteNumbers() = default;
    explicit GeoclueSatelliteNumbers(QList<qint32> numbers) : m_numbers(std::move(numbers)) {}

    const QList<qint32> &numbers() const { return m_numbers; }

    // Makes the type known to QtDBus, once; cheap to call again.
    static void registerMetaType();

private:
    QList<qint32> m_numbers;
};

Q_DECLARE_METATYPE(GeoclueSatelliteNumbers)

QDBusArgument &operator<<(QDBusArgument &argument, const GeoclueSatelliteNumbers &numbers);
// Satellite numbers are int32s: an array of anything else, or anything
// else, variants included, is passed over and holds none.
const QDBusArgument &operator>>(const QDBusArgument &argument, GeoclueSatelliteNumbers &numbers);

#endif // GEOCLUESATELLITENUMBERS_H
