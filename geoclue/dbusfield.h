// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef DBUSFIELD_H
#define DBUSFIELD_H

#include <QtDBus/QDBusArgument>

// A provider's message may have any shape. libdbus aborts the process when a
// basic value is read where the message holds a container or nothing, so a
// field is only read when a basic value is there; otherwise it keeps its value.
template <typename T>
void readField(const QDBusArgument &argument, T &value)
{
    if (argument.currentType() == QDBusArgument::BasicType)
        argument >> value;
}

// Only the provider's shape is read. libdbus hands over a value of whatever
// type is there: a string read as an int32 gives its pointer's bits, a
// double its low half. An element of any other shape, a variant included,
// is passed over whole, so that what follows it reads in step.
inline bool isShape(const QDBusArgument &argument, QDBusArgument::ElementType type, const char *signature)
{
    if (argument.currentType() == type && argument.currentSignature() == QLatin1String(signature))
        return true;
    if (argument.currentType() != QDBusArgument::UnknownType)
        argument.asVariant();
    return false;
}

#endif // DBUSFIELD_H
