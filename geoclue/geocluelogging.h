// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUELOGGING_H
#define GEOCLUELOGGING_H

#include <QtCore/QLoggingCategory>

// The plugin's one logging category, "qt.positioning.geoclue". Only debug
// messages go here; warnings and critical messages use the default category.
Q_DECLARE_LOGGING_CATEGORY(lcPositioningGeoclue)

#endif // GEOCLUELOGGING_H
