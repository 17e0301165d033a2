// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef DBUSFIELD_H
#define DBUSFIELD_H

#include <QtDBus/QDBusAbstractInterface>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>

#include <type_traits>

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

// qdbus_cast for a value of a peer's reply: a marshalled container is never
// read as a basic value, it gives the default instead.
template <typename T>
T replyValue(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        T result = T();
        if (!std::is_arithmetic<T>::value || argument.currentType() == QDBusArgument::BasicType)
            argument >> result;
        return result;
    }
    return qvariant_cast<T>(value);
}

// The blocking call form of a method without inputs: waits for the reply,
// whose first argument the caller's QDBusReply takes, and hands the others
// to the out-parameters in order, each through replyValue. A reply of
// another length leaves them as they were.
template <typename... Outputs>
QDBusMessage blockingCall(QDBusAbstractInterface *proxy, const QString &method, Outputs &...outputs)
{
    const QDBusMessage reply = proxy->callWithArgumentList(QDBus::Block, method, QList<QVariant>());
    const QList<QVariant> values = reply.arguments();
    if (reply.type() == QDBusMessage::ReplyMessage && values.count() == int(sizeof...(Outputs)) + 1) {
        int next = 1;
        ((outputs = replyValue<Outputs>(values.at(next++))), ...);
    }
    return reply;
}

#endif // DBUSFIELD_H
