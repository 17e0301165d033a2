/*
 * Teaches QtDBus three extra structures, so that tests can put deliberately unexpected signatures
 * on the bus. Writing and reading use matching operators that open a structure, pass the fields in
 * one fixed order and close it again; the metatype declarations let the values travel inside a
 * QVariant. registerTestShapes() has to run before such a value is sent or read through a
 * QVariant.
 */
#ifndef TESTSHAPES_H
#define TESTSHAPES_H

#include "wireshapes.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMetaType>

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
Q_DECLARE_METATYPE(Pair)
Q_DECLARE_METATYPE(Five)
Q_DECLARE_METATYPE(Listed)

inline QDBusArgument &operator<<(QDBusArgument &argument, const Pair &p)
{
    argument.beginStructure();
    argument << p.a << p.b;
    argument.endStructure();
    return argument;
}
inline const QDBusArgument &operator>>(const QDBusArgument &argument, Pair &p)
{
    // The order must mirror the writing operator: both fields are int, so a swap would go
    // unnoticed by the type system.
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

// These and Geoclue's own records (wireshapes.h).
inline void registerTestShapes()
{
    registerWireShapes();
    qDBusRegisterMetaType<Pair>();
    // The list types are registered separately, since knowing (ii) does not make a(ii) known.
    qDBusRegisterMetaType<QList<Pair>>();
    qDBusRegisterMetaType<Five>();
    qDBusRegisterMetaType<QList<Five>>();
    qDBusRegisterMetaType<Listed>();
    qDBusRegisterMetaType<QList<Listed>>();
}

#endif // TESTSHAPES_H
