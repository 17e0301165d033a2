// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef LASTFIXSTORE_H
#define LASTFIXSTORE_H

#include "privatefile.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QString>
#include <QtPositioning/QGeoPositionInfo>

// The last known position of the user, kept across runs in one small file:
// one QDataStream record of a QGeoPositionInfo made of the fix's coordinate
// and timestamp, named "vellumark" in the generic data location. The time is
// written in UTC, so that a fix keeps its instant when the zone changes, and
// given back in local time, as fixes are published.
//
// Reading never blocks and takes only a regular file; writing never goes
// through a link and never leaves a half-written record: a complete new file
// is renamed onto the path, or the old record stays as it was.
// PrivateFile does both; the store keeps what makes a record and when to write it.
class LastFixStore
{
public:
    static constexpr int DefaultSaveInterval = 60000; // ms between writes of fixPublished

    // An empty path means the default path, looked up afresh for every load
    // and save: the data location may change while a process runs.
    explicit LastFixStore(const QString &path = QString());

    // "vellumark" in the generic data location; empty if there is none.
    static QString defaultPath();
    QString path() const;

    // The stored fix, its time in local time, or an invalid position if the
    // path holds none: no regular file, a damaged record, or one that cannot
    // be a fix. A record in local time, as earlier builds wrote, is read as
    // the local time of this zone.
    QGeoPositionInfo load();

    // Writes the fix's coordinate and timestamp now. Does nothing for a
    // position that cannot be a fix, nor over a record of a newer fix.
    // Returns true when the path holds the new record; on any failure the
    // old record is left untouched. A record
    // larger than the file size limit (RLIMIT_FSIZE) is such a failure,
    // found before writing: the application never gets SIGXFSZ from it.
    bool save(const QGeoPositionInfo &fix);

    // Saves unless the path already holds this fix (as far as this store
    // wrote or read it): every stop need not cost a write and a sync.
    void saveIfChanged(const QGeoPositionInfo &fix);

    // For every fix published while updates run: saves when the fix differs
    // from the stored one and the last write is at least the save interval
    // ago (the first fix is saved at once).
    void fixPublished(const QGeoPositionInfo &fix);

    void setSaveInterval(int msec);

    // Writes through named temporary files even where the file system offers
    // unnamed ones (O_TMPFILE): the form used where it does not, for tests.
    void setNamedTemporariesOnly(bool namedOnly);

    // A valid coordinate and a valid time not before 1970 (Geoclue counts
    // seconds since then): anything else is no fix.
    static bool isFix(const QGeoPositionInfo &fix);

private:
    static QGeoPositionInfo readRecord(const QString &where);
    bool isStored(const QGeoPositionInfo &fix) const;
    void warnOnce(const QString &path, int error);

    QString m_path;
    QGeoPositionInfo m_stored;   // coordinate and instant of the record at the path
    QElapsedTimer m_sinceWrite;  // invalid until the first write attempt
    int m_saveInterval = DefaultSaveInterval;
    PrivateFile::Temporaries m_temporaries = PrivateFile::Temporaries::Unnamed;
    bool m_warned = false;
};

#endif // LASTFIXSTORE_H
