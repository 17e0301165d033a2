// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors
#include "geocluesatellitenumbers.h"

#include "dbusfield.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMetaType>

namespace {

// Lets QtDBus carry a GeoclueSatelliteNumbers: once registerMetaType() has run, the two stream
// operators below do the writing and reading, with this signature as the shape the reader accepts.
const char NumbersSignature[] = "ai";

} // namespace

void GeoclueSatelliteNumbers::registerMetaType()
{
    // The initializer of a local static runs once, even when threads race to make the first call.
    static const bool registered = (qDBusRegisterMetaType<GeoclueSatelliteNumbers>(), true);
    Q_UNUSED(registered);
}

QDBusArgument &operator<<(QDBusArgument &argument, const GeoclueSatelliteNumbers &numbers)
{
    argument << numbers.numbers();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, GeoclueSatelliteNumbers &numbers)
{
    QList<qint32> read;
    if (isShape(argument, QDBusArgument::ArrayType, NumbersSignature)) {
        argument.beginArray();
        while (!argument.atEnd()) {
            qint32 number;
            argument >> number;
            read.append(number);
        }
        argument.endArray();
    }
    // Assigned whether or not the shape matched, so numbers from an earlier read never survive.
    numbers = GeoclueSatelliteNumbers(std::move(read));
    return argument;
}
