// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUEINTERFACES_H
#define GEOCLUEINTERFACES_H

#include <QtCore/QString>
#include <QtCore/QStringList>

// Geoclue 1's D-Bus interfaces as introspection XML, one file each in
// geoclue/dbus/, built in as resources: what the stand-in answers
// "Introspect" with and what the proxies and the stand-in are checked against.
namespace GeoclueInterfaces {

// The six interface names, in the order of the files.
QStringList names();
// The interface's <interface> element as the file has it; empty for a name
// not among them.
QString element(const QString &name);

} // namespace GeoclueInterfaces

#endif // GEOCLUEINTERFACES_H
