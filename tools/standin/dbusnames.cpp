// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "dbusnames.h"

#include <QRegularExpression>

namespace {

// Checks D-Bus names by matching the whole text against a pattern; interface, error and member
// names must also be at most 255 characters, while object paths have no length limit here.
constexpr int maxNameLength = 255;

bool matches(const QString &text, const QString &pattern)
{
    // Anchoring wraps the pattern as a whole, so both branches of the object path's alternation
    // must match from start to end.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern));
    return expression.match(text).hasMatch();
}

} // namespace

bool DBusNames::isObjectPath(const QString &path)
{
    return matches(path, QStringLiteral("/|(/[A-Za-z0-9_]+)+"));
}

bool DBusNames::isInterface(const QString &name)
{
    return name.size() <= maxNameLength
        && matches(name, QStringLiteral("[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)+"));
}

bool DBusNames::isErrorName(const QString &name)
{
    return isInterface(name);
}

bool DBusNames::isMember(const QString &name)
{
    return name.size() <= maxNameLength && matches(name, QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
}
