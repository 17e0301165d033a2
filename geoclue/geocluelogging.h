// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUELOGGING_H
#define GEOCLUELOGGING_H

#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaEnum>

// The plugin's one logging category, "qt.positioning.geoclue". Only debug
// messages go here; warnings and critical messages use the default category.
Q_DECLARE_LOGGING_CATEGORY(lcPositioningGeoclue)

// "<machine> state <from> to <to>", by the states' names (a Q_ENUM).
template <typename State>
void logStateChange(const char *machine, State from, State to)
{
    const QMetaEnum states = QMetaEnum::fromType<State>();
    qCDebug(lcPositioningGeoclue, "%s state %s to %s", machine, states.valueToKey(int(from)),
            states.valueToKey(int(to)));
}

#endif // GEOCLUELOGGING_H
