// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef TESTSHAPES_H
#define TESTSHAPES_H

#include "wireshapes.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusVariant>

#include <tuple>

// Shapes no Geoclue record has, for a provider that sends the wrong thing.
struct Pair // (ii)
{
    int a;
    int b;
};
struct Five // (iiiii): a satellite record with a field too many
{
    int prn;
    int elevation;
    int azimuth;
    int snr;
    int extra;
};
struct Listed // (ai)
{
    QList<int> numbers;
};
// The declaration lets a shape travel inside a QVariant and be registered with D-Bus; it has to
// stand at global scope, before the first use of the type as a metatype.
Q_DECLARE_METATYPE(Pair)
Q_DECLARE_METATYPE(Five)
Q_DECLARE_METATYPE(Listed)

inline QDBusArgument &operator<<(QDBusArgument &argument, const Pair &p)
{
    // The begin and end calls make the two ints one structure. Without them the signature would be
    // ii, two separate values, instead of (ii). Qt learns the signature by running this operator
    // on a default-built value.
    argument.beginStructure();
    argument << p.a << p.b;
    argument.endStructure();
    return argument;
}
inline const QDBusArgument &operator>>(const QDBusArgument &argument, Pair &p)
{
    // Reads must take the fields in the order the writer put them, inside the same brackets.
    argument.beginStructure();
    argument >> p.a >> p.b;
    argument.endStructure();
    return argument;
}
inline QDBusArgument &operator<<(QDBusArgument &argument, const Five &f)
{
    argument.beginStructure();
    argument << f.prn << f.elevation << f.azimuth << f.snr << f.extra;
    argument.endStructure();
    return argument;
}
inline const QDBusArgument &operator>>(const QDBusArgument &argument, Five &f)
{
    argument.beginStructure();
    argument >> f.prn >> f.elevation >> f.azimuth >> f.snr >> f.extra;
    argument.endStructure();
    return argument;
}
inline QDBusArgument &operator<<(QDBusArgument &argument, const Listed &l)
{
    argument.beginStructure();
    // The list goes out as a D-Bus array that names its element type, so an empty list still gives
    // the signature (ai).
    argument << l.numbers;
    argument.endStructure();
    return argument;
}
inline const QDBusArgument &operator>>(const QDBusArgument &argument, Listed &l)
{
    argument.beginStructure();
    argument >> l.numbers;
    argument.endStructure();
    return argument;
}

// A structure of any fields, in order: Fields<QString, int, int, int> is
// (siii). Give each shape a name with Q_DECLARE_METATYPE and register it.
template <typename... Types>
struct Fields
{
    std::tuple<Types...> values;
};

// The field types come from the arguments: fields(2.0, 63, 118, 49) is a DoublePrn, while
// fields(2, 63, 118) is a Three. Pass text as a QString, since a bare literal would be deduced as
// a char array.
template <typename... Types>
Fields<Types...> fields(const Types &...values)
{
    return {std::tuple<Types...>(values...)};
}

template <typename... Types>
QDBusArgument &operator<<(QDBusArgument &argument, const Fields<Types...> &f)
{
    argument.beginStructure();
    // The comma fold runs strictly left to right, so fields are written in tuple order: a
    // StringPrn becomes (siii).
    std::apply([&argument](const Types &...values) { ((argument << values), ...); }, f.values);
    argument.endStructure();
    return argument;
}

template <typename... Types>
const QDBusArgument &operator>>(const QDBusArgument &argument, Fields<Types...> &f)
{
    argument.beginStructure();
    // The lambda takes references into the tuple, so each read fills the field itself, again from
    // left to right.
    std::apply([&argument](Types &...values) { ((argument >> values), ...); }, f.values);
    argument.endStructure();
    return argument;
}

// Satellite records with fields of other types or counts.
using StringPrn = Fields<QString, int, int, int>;
using DoublePrn = Fields<double, int, int, int>;
using DoubleElevation = Fields<int, double, int, int>;
using Three = Fields<int, int, int>;
using VariantPrn = Fields<QDBusVariant, int, int, int>;
// The macro takes a single argument, and the commas in Fields<QString, int, int, int> would split
// it; hence the aliases above.
Q_DECLARE_METATYPE(StringPrn)
Q_DECLARE_METATYPE(DoublePrn)
Q_DECLARE_METATYPE(DoubleElevation)
Q_DECLARE_METATYPE(Three)
Q_DECLARE_METATYPE(VariantPrn)

// These and Geoclue's own records (wireshapes.h).
inline void registerTestShapes()
{
    // Each record is registered before the list of it, because the list's signature is built from
    // its element's: (ii) must be known before a(ii) can be made.
    registerWireShapes();
    qDBusRegisterMetaType<Pair>();
    qDBusRegisterMetaType<QList<Pair>>();
    qDBusRegisterMetaType<Five>();
    qDBusRegisterMetaType<QList<Five>>();
    qDBusRegisterMetaType<Listed>();
    qDBusRegisterMetaType<QList<Listed>>();
    qDBusRegisterMetaType<StringPrn>();
    qDBusRegisterMetaType<QList<StringPrn>>();
    qDBusRegisterMetaType<DoublePrn>();
    qDBusRegisterMetaType<QList<DoublePrn>>();
    qDBusRegisterMetaType<DoubleElevation>();
    qDBusRegisterMetaType<QList<DoubleElevation>>();
    qDBusRegisterMetaType<Three>();
    qDBusRegisterMetaType<QList<Three>>();
    qDBusRegisterMetaType<VariantPrn>();
    qDBusRegisterMetaType<QList<VariantPrn>>();
}

#endif // TESTSHAPES_H
