// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef LOCALTIMESTAMP_H
#define LOCALTIMESTAMP_H

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>

#include <sys/types.h>
#include <ctime>

// A fix's timestamp in local time, exactly what
// QDateTime::fromSecsSinceEpoch(secs) gives, for less than it costs: Qt 5
// converts every value with localtime_r() and mktime() twice, each after a
// tzset() that stats /etc/localtime. This keeps the UTC offset of a stretch
// of time that probes show free of offset changes and builds the value from
// its local date and time there, with one mktime(). Values near an offset
// change, outside 1970-2037 or in a zone it has not probed go through Qt;
// so does every value in a zone whose local time is not secs + tm_gmtoff
// (the right/ zones count leap seconds) or where the fast path's value and
// Qt's differ at a probe.
//
// The zone is the process's: a change of TZ shows at once; with TZ unset,
// /etc/localtime replaced shows within a second (its identity is looked at
// no more often). Not thread-safe: one per thread that converts.
class LocalTimeStamp
{
public:
    QDateTime fromSecsSinceEpoch(qint64 secs);
    // The first conversion reads the zone and probes it (tens of
    // microseconds); done ahead, around secs, it costs the first fix nothing.
    void prepare(qint64 secs) { fromSecsSinceEpoch(secs); }

private:
    struct FileIdentity
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = -1;
        timespec modified = {0, 0};
        timespec changed = {0, 0};
        bool operator==(const FileIdentity &other) const;
    };

    // What the last read of the zone found.
    enum class Zone {
        Unread,
        Probed,  // the ranges below say where the fast path holds
        QtOnly,  // the fast path is not this zone's: Qt converts every value
    };

    bool zoneUnchanged();
    void readZone();
    void probe(qint64 secs);
    static QDateTime fastValue(qint64 secs, int offset);
    static bool sameAsQt(qint64 secs, int offset);
    static FileIdentity zoneFileIdentity();

    // [m_fastFirst, m_fastLast]: local time is secs + m_offset, far enough
    // from any change that its local date and time name it alone.
    qint64 m_fastFirst = 1;
    qint64 m_fastLast = 0;
    int m_offset = 0;
    // [m_slowFirst, m_slowLast]: recently found near a change; Qt converts.
    qint64 m_slowFirst = 1;
    qint64 m_slowLast = 0;

    Zone m_zone = Zone::Unread;
    bool m_tzSet = false;
    QByteArray m_tz;
    FileIdentity m_zoneFile;
    qint64 m_nextFileCheck = 0;  // ns on the coarse monotonic clock
};

#endif // LOCALTIMESTAMP_H
