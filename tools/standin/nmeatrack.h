// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef NMEATRACK_H
#define NMEATRACK_H

#include "geoclue.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVector>

// An NMEA 0183 log cut into epochs: the sentences that share one fix time
// (RMC and GGA carry it; the sentences after them belong to it), with the
// satellites that the epoch's GSV and GSA sentences report.
class NmeaTrack
{
public:
    struct Epoch
    {
        qint64 offsetMs = 0;  // after the first epoch, by the log's clock
        QDateTime time;       // UTC; invalid until the log has given a date
        QByteArray sentences; // as in the log, each ending in CR LF
        bool hasSatellites = false;
        QList<int> usedPrns;
        QList<WireSatellite> inView;
    };

    // Sentences with a wrong or missing checksum are passed over.
    bool load(const QString &path, QString *error);

    const QVector<Epoch> &epochs() const;
    // The time between the last two epochs, for a replay that starts over.
    qint64 lastIntervalMs() const;

private:
    void addSentence(const QByteArray &line);
    void startEpoch(const QByteArray &time);
    void readTime(const QList<QByteArray> &fields, int timeField, int dateField);
    void readSatellitesInView(const QList<QByteArray> &fields);
    void readSatellitesInUse(const QList<QByteArray> &fields);

    static bool hasValidChecksum(const QByteArray &line);

    QVector<Epoch> m_epochs;
    QByteArray m_epochTime; // the fix time of the last epoch, as written
    QDate m_date;           // the latest date the log gave
    qint64 m_dayMs = -1;    // the last epoch's time of day
    qint64 m_absoluteMs = 0;
};

#endif
