// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef SOURCETIMERS_H
#define SOURCETIMERS_H

#include <QtCore/QObject>
#include <QtCore/QTimer>

// The sources' timers, by the names they give them: a single request's
// time-out, and the satellite source's wait for the next report of running
// updates.
inline QTimer *requestTimer(QObject *source)
{
    return source->findChild<QTimer *>(QStringLiteral("requestTimer"), Qt::FindDirectChildrenOnly);
}

inline QTimer *updateTimer(QObject *source)
{
    return source->findChild<QTimer *>(QStringLiteral("updateTimer"), Qt::FindDirectChildrenOnly);
}

#endif // SOURCETIMERS_H
