// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef DBUSNAMES_H
#define DBUSNAMES_H

#include <QString>

// Checked before use: Qt would refuse to send a message with a malformed
// name only with a warning, leaving the control caller without a reason.
namespace DBusNames {

bool isObjectPath(const QString &path);
bool isInterface(const QString &name);
bool isErrorName(const QString &name);
bool isMember(const QString &name);

} // namespace DBusNames

#endif
