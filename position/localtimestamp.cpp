// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "localtimestamp.h"

#include <sys/stat.h>
#include <cstdlib>
#include <cstring>

namespace {

const qint64 SecsPerDay = 86400;
const qint64 EpochJulianDay = 2440588;  // 1970-01-01

// Qt 5 converts values before 1970 without daylight-saving time and values
// after 2037 by 2037's rules; those, and a margin, are left to Qt.
const qint64 FastFirst = 3 * SecsPerDay;
const qint64 FastLast = 2145916799 - 3 * SecsPerDay;  // Qt 5's last time_t, less the margin

// A zone's offset changes are never closer than about a week (6.9 days
// at least in tzdata from 1970 to 2106), so two probes this far apart that
// find the same offset have no change between them.
const qint64 ProbeStep = 6 * 3600;  // s
// A zone's offsets never differ by more than a day (Samoa and Kiribati
// skipped one), so a local time this far from every change is the local
// time of one instant only: neither skipped nor repeated.
const qint64 Margin = 26 * 3600;  // s
// How far one run of probes looks ahead: a week of fixes per run.
const qint64 Ahead = 7 * SecsPerDay;  // s

const qint64 FileCheckInterval = 1000000000;  // ns between looks at /etc/localtime
const char ZoneFile[] = "/etc/localtime";  // what the C library reads without TZ

struct Offset
{
    long seconds = 0;
    int dst = -1;
    // How far the local date and time lie from secs + seconds: a right/
    // zone's leap seconds, which tm_gmtoff leaves out; 0 elsewhere.
    qint64 leap = 0;
    bool operator!=(const Offset &other) const
    {
        return seconds != other.seconds || dst != other.dst || leap != other.leap;
    }
};

// The C library's own answer, without a tzset() of its own.
Offset offsetAt(qint64 secs)
{
    const time_t t = time_t(secs);
    tm local;
    Offset offset;
    if (localtime_r(&t, &local)) {
        offset.seconds = local.tm_gmtoff;
        offset.dst = local.tm_isdst;
        const qint64 day = QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).toJulianDay();
        const qint64 named = (day - EpochJulianDay) * SecsPerDay + local.tm_hour * 3600 + local.tm_min * 60
                             + local.tm_sec;
        offset.leap = named - (secs + local.tm_gmtoff);
    }
    return offset;
}

qint64 monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

bool LocalTimeStamp::FileIdentity::operator==(const FileIdentity &other) const
{
    return device == other.device && inode == other.inode && size == other.size
           && sameTime(modified, other.modified) && sameTime(changed, other.changed);
}

QDateTime LocalTimeStamp::fromSecsSinceEpoch(qint64 secs)
{
    if (secs < FastFirst || secs > FastLast)
        return QDateTime::fromSecsSinceEpoch(secs);

    if (!zoneUnchanged())
        probe(secs);
    else if (m_zone == Zone::Probed && (secs < m_fastFirst || secs > m_fastLast)
             && (secs < m_slowFirst || secs > m_slowLast))
        probe(secs);

    if (secs < m_fastFirst || secs > m_fastLast)
        return QDateTime::fromSecsSinceEpoch(secs);
    return fastValue(secs, m_offset);
}

// Named by its local date and time alone, the value is Qt's: the same
// instant, offset and daylight-saving time.
QDateTime LocalTimeStamp::fastValue(qint64 secs, int offset)
{
    const qint64 local = secs + offset;
    return QDateTime(QDate::fromJulianDay(EpochJulianDay + local / SecsPerDay),
                     QTime::fromMSecsSinceStartOfDay(int(local % SecsPerDay) * 1000));
}

// The promise is Qt's value, whatever the C library's zone does that the
// probes do not model.
bool LocalTimeStamp::sameAsQt(qint64 secs, int offset)
{
    const QDateTime fast = fastValue(secs, offset);
    const QDateTime qt = QDateTime::fromSecsSinceEpoch(secs);
    return fast.date() == qt.date() && fast.time() == qt.time()
           && fast.toMSecsSinceEpoch() == qt.toMSecsSinceEpoch() && fast.isDaylightTime() == qt.isDaylightTime();
}

// Qt reads the zone again for every value; the C library does so when TZ
// changes and, without TZ, when /etc/localtime is another file or changed.
bool LocalTimeStamp::zoneUnchanged()
{
    if (m_zone == Zone::Unread)
        return false;
    const char *tz = std::getenv("TZ");
    if (tz)
        return m_tzSet && std::strcmp(tz, m_tz.constData()) == 0;
    if (m_tzSet)
        return false;
    const qint64 now = monotonicNs();
    if (now < m_nextFileCheck)
        return true;
    m_nextFileCheck = now + FileCheckInterval;
    return zoneFileIdentity() == m_zoneFile;
}

// localtime_r() takes the zone as the last tzset() left it.
void LocalTimeStamp::readZone()
{
    tzset();
    const char *tz = std::getenv("TZ");
    m_tzSet = tz;
    m_tz = tz ? QByteArray(tz) : QByteArray();
    if (!tz) {
        m_zoneFile = zoneFileIdentity();
        m_nextFileCheck = monotonicNs() + FileCheckInterval;
    }
    m_zone = Zone::Probed;
}

void LocalTimeStamp::probe(qint64 secs)
{
    readZone();

    m_fastFirst = 1;
    m_fastLast = 0;
    m_slowFirst = secs - ProbeStep;
    m_slowLast = secs + ProbeStep;

    const Offset here = offsetAt(secs);
    if (here.leap != 0) {
        m_zone = Zone::QtOnly;
        return;
    }
    if (here.dst < 0 || here.seconds <= -SecsPerDay || here.seconds >= SecsPerDay)
        return;

    // The run of equal offsets around secs, probe by probe.
    qint64 first = secs;
    while (first > secs - Margin) {
        if (offsetAt(first - ProbeStep) != here)
            break;
        first -= ProbeStep;
    }
    qint64 last = secs;
    while (last < secs + Margin + Ahead) {
        if (offsetAt(last + ProbeStep) != here)
            break;
        last += ProbeStep;
    }

    const qint64 fastFirst = qMax(first + Margin, FastFirst);
    const qint64 fastLast = qMin(last - Margin, FastLast);
    if (secs < fastFirst || secs > fastLast)
        return;  // too near a change
    if (!sameAsQt(secs, int(here.seconds))) {
        m_zone = Zone::QtOnly;
        return;
    }
    m_fastFirst = fastFirst;
    m_fastLast = fastLast;
    m_offset = int(here.seconds);
    m_slowFirst = 1;
    m_slowLast = 0;
}

LocalTimeStamp::FileIdentity LocalTimeStamp::zoneFileIdentity()
{
    FileIdentity identity;
    struct stat status;
    if (stat(ZoneFile, &status) != 0)
        return identity;
    identity.device = status.st_dev;
    identity.inode = status.st_ino;
    identity.size = status.st_size;
    identity.modified = status.st_mtim;
    identity.changed = status.st_ctim;
    return identity;
}
