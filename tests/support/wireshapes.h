/*
 * Plain structs for D-Bus test messages, each with a pair of QDBusArgument stream operators that
 * write it as one D-Bus structure and read it back. D-Bus matches structure members by position,
 * so the two operators of a type must visit its fields in the same order. registerWireShapes()
 * makes the operators known to QtDBus and has to run before such a value travels inside a
 * QVariant.
 */
#ifndef WIRESHAPES_H
#define WIRESHAPES_H

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMetaType>

// Wire shapes a provider sends, written with marshalling of their own so that
// the plugin's decoding is not checked against itself.
struct Record // (iiii): PRN, elevation, azimuth, signal-to-noise
{
    int prn;
    int elevation;
    int azimuth;
    int snr;
};
struct Pair // (ii)
{
    int a;
    int b;
};
struct Five // (iiiii)
{
    int prn;
    int elevation;
    int azimuth;
    int snr;
    // One integer more than Record, so the signature differs although the first four fields agree.
    int extra;
};
struct WireAccuracy // (idd): level, horizontal and vertical accuracy in metres
{
    int level;
    double horizontal;
    double vertical;
};
struct Listed // (ai)
{
    QList<int> numbers;
};
Q_DECLARE_METATYPE(Record)
Q_DECLARE_METATYPE(Pair)
Q_DECLARE_METATYPE(Five)
Q_DECLARE_METATYPE(Listed)
Q_DECLARE_METATYPE(WireAccuracy)

inline QDBusArgument &operator<<(QDBusArgument &argument, const WireAccuracy &a)
{
    // The begin and end calls make the three values one (idd) argument; without them they would go
    // out as separate i, d and d.
    argument.beginStructure();
    argument << a.level << a.horizontal << a.vertical;
    argument.endStructure();
    return argument;
}
inline const QDBusArgument &operator>>(const QDBusArgument &argument, WireAccuracy &a)
{
    // Extraction moves the read position even though the argument is const; endStructure() leaves
    // it behind the structure, where a list's next element starts.
    argument.beginStructure();
    argument >> a.level >> a.horizontal >> a.vertical;
    argument.endStructure();
    return argument;
}

inline QDBusArgument &operator<<(QDBusArgument &argument, const Record &r)
{
    argument.beginStructure();
    // Record{3, 45, 180, 30} goes out as (3, 45, 180, 30).
    argument << r.prn << r.elevation << r.azimuth << r.snr;
    argument.endStructure();
    return argument;
}
inline const QDBusArgument &operator>>(const QDBusArgument &argument, Record &r)
{
    argument.beginStructure();
    argument >> r.prn >> r.elevation >> r.azimuth >> r.snr;
    argument.endStructure();
    return argument;
}
inline QDBusArgument &operator<<(QDBusArgument &argument, const Pair &p)
{
    argument.beginStructure();
    argument << p.a << p.b;
    argument.endStructure();
    return argument;
}
inline const QDBusArgument &operator>>(const QDBusArgument &argument, Pair &p)
{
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
    // QtDBus writes the list itself as an array; an empty one still has the signature ai, taken
    // from the element type.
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

inline void registerWireShapes()
{
    qDBusRegisterMetaType<Record>();
    // A list's signature is built from its element's, a(iiii) from (iiii), so both types need
    // registering.
    qDBusRegisterMetaType<QList<Record>>();
    qDBusRegisterMetaType<Pair>();
    qDBusRegisterMetaType<QList<Pair>>();
    qDBusRegisterMetaType<Five>();
    qDBusRegisterMetaType<QList<Five>>();
    qDBusRegisterMetaType<Listed>();
    qDBusRegisterMetaType<QList<Listed>>();
    qDBusRegisterMetaType<WireAccuracy>();
}

#endif // WIRESHAPES_H
