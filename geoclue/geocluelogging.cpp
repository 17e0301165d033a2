// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geocluelogging.h"

Q_LOGGING_CATEGORY(lcPositioningGeoclue, "qt.positioning.geoclue")
