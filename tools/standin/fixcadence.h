// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef FIXCADENCE_H
#define FIXCADENCE_H

#include "personality.h"

#include <QHash>
#include <QString>
#include <QVariantList>
#include <QVector>

// Which reports of a fix a provider sends, and in which order: some send
// both with every fix, some the velocity first, some only what has changed
// since they last sent it, some a position no more often than every ten
// seconds. Remembers what went out last, for each object that reports.
class FixCadence
{
public:
    enum class Report { Position, Velocity };

    // clockMs: when the fix was taken, on any clock that runs forward; one
    // that goes back (a track started again) makes a sparse position due.
    QVector<Report> reportsOf(const Personality::Cadence &cadence, const QString &object,
                              const QVariantList &position, const QVariantList &velocity,
                              qint64 clockMs);
    void reset();

private:
    struct Sent
    {
        QVariantList position; // empty: none yet
        QVariantList velocity;
        qint64 positionAtMs = 0;
    };

    static bool differs(const QVariantList &last, const QVariantList &report);
    bool positionDue(Personality::PositionCadence cadence, const Sent &sent,
                     const QVariantList &position, qint64 clockMs) const;

    QHash<QString, Sent> m_sent; // by object
};

#endif
