// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef DBUSJSON_H
#define DBUSJSON_H

#include <QJsonObject>
#include <QJsonValue>

class QDBusMessage;
class QVariant;

// The JSON form of received D-Bus values, as the Calls() record shows them.
// Reading a container argument consumes it: encode each message once.
namespace DBusJson {

QJsonValue fromVariant(const QVariant &value);
QJsonObject fromCall(const QDBusMessage &call, const QString &service);

} // namespace DBusJson

#endif
