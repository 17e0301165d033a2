// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geoclueaccuracy.h"

#include "dbusfield.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMetaType>

// Converts the accuracy record to and from its D-Bus structure, one int32 and two doubles in that
// order, and registers the type so that QtDBus can find both operators.
QDBusArgument &operator<<(QDBusArgument &argument, const GeoclueAccuracy &accuracy)
{
    argument.beginStructure();
    argument << qint32(accuracy.level());
    argument << accuracy.horizontalAccuracy();
    argument << accuracy.verticalAccuracy();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, GeoclueAccuracy &accuracy)
{
    // Starting from the present values lets a short structure change only what it holds: with just
    // an int32 inside, both accuracies stay as they were.
    qint32 level = accuracy.level();
    double horizontal = accuracy.horizontalAccuracy();
    double vertical = accuracy.verticalAccuracy();

    // Signals are handed over whatever their shape: read only the fields there are.
    if (argument.currentType() != QDBusArgument::StructureType)
        return argument;
    argument.beginStructure();
    readField(argument, level);
    readField(argument, horizontal);
    readField(argument, vertical);
    argument.endStructure();

    accuracy.setLevel(GeoclueAccuracy::Level(level));
    accuracy.setHorizontalAccuracy(horizontal);
    accuracy.setVerticalAccuracy(vertical);
    return argument;
}

void GeoclueAccuracy::registerMetaType()
{
    // A static local is initialised once, even with several threads calling; the comma expression
    // only supplies its value.
    static const bool registered = (qDBusRegisterMetaType<GeoclueAccuracy>(), true);
    Q_UNUSED(registered);
}
