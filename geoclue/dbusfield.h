#ifndef DBUSFIELD_H
#define DBUSFIELD_H

#include <QtDBus/QDBusArgument>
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

#endif // DBUSFIELD_H
