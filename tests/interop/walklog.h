// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef WALKLOG_H
#define WALKLOG_H

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVector>

// The NMEA log that gpsfake replays to the GPS provider, read back so that
// tests compare what reaches Qt with what the receiver saw: each second's
// time, position and altitude (RMC, GGA), and the satellites (GSV, GSA).
class WalkLog
{
public:
    struct Epoch {
        QDateTime time;   // UTC
        double latitude;  // degrees
        double longitude; // degrees
        double altitude;  // m above mean sea level
        double speed;     // knots, as RMC gives it
        double course;    // degrees from true north
    };
    // Where a satellite stands, as GSV gives it.
    struct SkyPosition {
        int elevation;    // degrees above the horizon
        int azimuth;      // degrees from true north
    };

    bool load(const QString &fileName);
    QString errorString() const;

    QVector<Epoch> epochs() const;
    // The second that the log has for this instant, or null.
    const Epoch *epochAt(const QDateTime &time) const;
    // PRNs as the first second lists them; every second must list the same.
    QList<int> satellitesInView() const;
    QList<int> satellitesInUse() const;
    // Each satellite in view, by PRN, as the first second places it.
    QMap<int, SkyPosition> sky() const;

private:
    bool fail(int line, const QString &reason);

    QVector<Epoch> m_epochs;
    QList<int> m_inView;
    QList<int> m_inUse;
    QMap<int, SkyPosition> m_sky;
    QString m_error;
};

#endif // WALKLOG_H
