/*
 * Carries RawAccuracy to and from a D-Bus structure. Both directions must keep the same order,
 * level, horizontal, vertical, because the wire holds types and positions but no field names.
 */
#include "rawaccuracy.h"

#include <QtDBus/QDBusArgument>

QDBusArgument &operator<<(QDBusArgument &argument, const RawAccuracy &accuracy)
{
    argument.beginStructure();
    argument << accuracy.level << accuracy.horizontal << accuracy.vertical;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, RawAccuracy &accuracy)
{
    argument.beginStructure();
    argument >> accuracy.level >> accuracy.horizontal >> accuracy.vertical;
    argument.endStructure();
    return argument;
}
