// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "dbusjson.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusSignature>
#include <QDBusVariant>
#include <QJsonArray>
#include <QStringList>
#include <QVariant>

#include <cmath>

namespace {

// Encodes D-Bus values and whole method calls as JSON. fromCall() passes each argument to
// fromVariant(), which converts plain types itself and hands containers to fromArgument(); that
// one calls back into fromVariant() for the basic values and variants inside, so the two recurse
// to whatever depth the message has. Reading a QDBusArgument moves its position, so containers
// must be opened, read to their end and closed in strict order. Types with no useful JSON form
// become null.
QJsonValue fromArgument(const QDBusArgument &argument);

// JSON has no NaN or infinities.
QJsonValue fromDouble(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    // Sent as text, the sign survives and the value stays distinct from a real null.
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return value;
}

QString signatureOf(const QVariant &value)
{
    // A container not yet decoded carries its own signature; its C++ type is the same
    // QDBusArgument whatever is inside.
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        return qvariant_cast<QDBusArgument>(value).currentSignature();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
#else
    return QString::fromLatin1(QDBusMetaType::typeToSignature(value.userType()));
#endif
}

QJsonValue fromVariantValue(const QDBusVariant &variant)
{
    const QVariant inner = variant.variant();
    const QString signature = signatureOf(inner); // before the value is read
    // The signature is kept beside the value because JSON has a single number type: a byte 5 and
    // an int32 5 differ only in "y" and "i".
    return QJsonObject{{QStringLiteral("variant"), signature},
                       {QStringLiteral("value"), DBusJson::fromVariant(inner)}};
}

QString keyOf(const QJsonValue &key)
{
    // JSON object keys must be strings, while D-Bus also allows numbers and booleans as keys.
    if (key.isString())
        return key.toString();
    if (key.isBool())
        return key.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    const double number = key.toDouble();
    // Whole numbers are written without exponent or fraction, so key 7 becomes "7". The bound
    // keeps the cast within the range of qint64, which ends near 9.2e18.
    if (number == std::trunc(number) && std::abs(number) < 1e18)
        return QString::number(qint64(number));
    // With 17 digits two different doubles cannot end up as the same key.
    return QString::number(number, 'g', 17);
}

QJsonArray fromByteArray(const QByteArray &bytes)
{
    QJsonArray array;
    // Where char is signed, byte 0xff would come out as -1; the cast through uchar makes it 255.
    for (const char byte : bytes)
        array.append(int(uchar(byte)));
    return array;
}

QJsonValue fromStructure(const QDBusArgument &argument)
{
    QJsonArray fields;
    argument.beginStructure();
    // atEnd() refers to the container opened last, so a nested one must be closed before the outer
    // loop goes on.
    while (!argument.atEnd())
        fields.append(fromArgument(argument));
    argument.endStructure();
    return fields;
}

QJsonValue fromArray(const QDBusArgument &argument)
{
    QJsonArray items;
    argument.beginArray();
    while (!argument.atEnd())
        items.append(fromArgument(argument));
    argument.endArray();
    return items;
}

QJsonValue fromMap(const QDBusArgument &argument)
{
    QJsonObject map;
    argument.beginMap();
    while (!argument.atEnd()) {
        argument.beginMapEntry();
        // The key must be read before the value, and in a statement of its own: with both reads
        // inside insert(), C++ would not fix which runs first.
        const QString key = keyOf(fromArgument(argument));
        map.insert(key, fromArgument(argument));
        argument.endMapEntry();
    }
    argument.endMap();
    return map;
}

// Encodes the value at the argument's position and moves past it.
QJsonValue fromArgument(const QDBusArgument &argument)
{
    switch (argument.currentType()) {
    case QDBusArgument::StructureType:
        return fromStructure(argument);
    case QDBusArgument::ArrayType:
        return fromArray(argument);
    case QDBusArgument::MapType:
        return fromMap(argument);
    case QDBusArgument::BasicType:
    case QDBusArgument::VariantType:
        // asVariant() reads one value and moves past it. A variant comes back as QDBusVariant and
        // so reaches fromVariantValue().
        return DBusJson::fromVariant(argument.asVariant());
    // fromMap() opens each entry itself before asking for the key, so entries do not arrive here
    // as values.
    case QDBusArgument::MapEntryType:
    case QDBusArgument::UnknownType:
        break;
    }
    return QJsonValue::Null;
}

} // namespace

QJsonValue DBusJson::fromVariant(const QVariant &value)
{
    const int type = value.userType();
    switch (type) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        // A signed 64-bit integer holds every value of the types above, UInt's 4294967295
        // included.
        return value.toLongLong();
    case QMetaType::ULongLong:
        // May exceed the signed range, so it goes as a double, exact up to 2^53: 9007199254740993
        // becomes 9007199254740992.
        return double(value.toULongLong());
    case QMetaType::Double:
        return fromDouble(value.toDouble());
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QStringList: // top-level "as" arrives already converted
        return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QByteArray: // and so does "ay"
        return fromByteArray(value.toByteArray());
    default:
        break;
    }
    // The ids of Qt's D-Bus types are not constants of QMetaType, so they are compared here and
    // not in the switch.
    if (type == qMetaTypeId<QDBusObjectPath>())
        return qvariant_cast<QDBusObjectPath>(value).path();
    if (type == qMetaTypeId<QDBusSignature>())
        return qvariant_cast<QDBusSignature>(value).signature();
    if (type == qMetaTypeId<QDBusVariant>())
        return fromVariantValue(qvariant_cast<QDBusVariant>(value));
    if (type == qMetaTypeId<QDBusArgument>())
        return fromArgument(qvariant_cast<QDBusArgument>(value));
    return QJsonValue::Null; // unix file descriptors: nothing meaningful to show
}

QJsonObject DBusJson::fromCall(const QDBusMessage &call, const QString &service)
{
    QJsonArray args;
    for (const QVariant &argument : call.arguments())
        args.append(fromVariant(argument));
    // The service is the name the caller of this method supplies; for a received call, the
    // message's own service() is the sender's bus name, hence "sender".
    return {{QStringLiteral("service"), service},
            {QStringLiteral("path"), call.path()},
            {QStringLiteral("interface"), call.interface()},
            {QStringLiteral("member"), call.member()},
            {QStringLiteral("sender"), call.service()},
            {QStringLiteral("signature"), call.signature()},
            {QStringLiteral("args"), args}};
}
