// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "localtimestamp.h"

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimeZone>
#include <QtTest/QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

namespace {

const qint64 Hour = 3600;
const qint64 Day = 86400;
const qint64 Qt5LastTimeT = 2145916799;  // 2037-12-31 23:59:59 UTC
const char ZoneInfo[] = "/usr/share/zoneinfo/";

// "" unsets TZ: the zone is /etc/localtime's.
void setZone(const QByteArray &zone, bool callTzset = true)
{
    if (zone.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    if (callTzset)
        tzset();
}

// Everything a receiver can ask of a timestamp; empty when both agree.
QString difference(const QDateTime &mine, const QDateTime &qt)
{
    QStringList differ;
    if (mine.toMSecsSinceEpoch() != qt.toMSecsSinceEpoch())
        differ << QStringLiteral("instant");
    if (mine.timeSpec() != qt.timeSpec())
        differ << QStringLiteral("spec");
    if (mine.date() != qt.date())
        differ << QStringLiteral("date");
    if (mine.time() != qt.time())
        differ << QStringLiteral("time");
    if (mine.offsetFromUtc() != qt.offsetFromUtc())
        differ << QStringLiteral("offset");
    if (mine.isDaylightTime() != qt.isDaylightTime())
        differ << QStringLiteral("daylight-saving time");
    if (mine.isValid() != qt.isValid() || !(mine == qt))
        differ << QStringLiteral("equality");
    if (differ.isEmpty())
        return QString();
    const auto describe = [](const QDateTime &t) {
        return QStringLiteral("%1 (offset %2 s%3)")
            .arg(t.toString(Qt::ISODate))
            .arg(t.offsetFromUtc())
            .arg(t.isDaylightTime() ? QStringLiteral(", daylight-saving time") : QString());
    };
    return QStringLiteral("%1 differ: %2, Qt %3").arg(differ.join(QStringLiteral(", ")), describe(mine), describe(qt));
}

// mktime() starts its search from the offset it found last, so that a local
// time named twice can come out either way: the value is converted after
// one in winter and after one in summer, not after Qt's own conversion.
void leaveMktimeAt(int month)
{
    tm local = {};
    local.tm_year = 2026 - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = 15;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    mktime(&local);
}

// The first value of `secs` that converts otherwise than Qt does, or "".
QString firstDifference(LocalTimeStamp &stamp, const QVector<qint64> &secs)
{
    for (qint64 s : secs) {
        const QDateTime qt = QDateTime::fromSecsSinceEpoch(s);
        for (int month : {1, 7}) {
            leaveMktimeAt(month);
            const QString d = difference(stamp.fromSecsSinceEpoch(s), qt);
            if (!d.isEmpty())
                return QStringLiteral("at %1 (after month %2): %3").arg(s).arg(month).arg(d);
        }
    }
    return QString();
}

QVector<qint64> range(qint64 from, qint64 to, qint64 step)
{
    QVector<qint64> values;
    for (qint64 s = from; s <= to; s += step)
        values << s;
    return values;
}

// The zone's offset changes from 1970 to 2037, by Qt's own zone reader
// rather than the C library's that the class probes.
QVector<qint64> transitions(const QByteArray &zone)
{
    QVector<qint64> at;
    const QTimeZone tz(zone);
    const auto list = tz.transitions(QDateTime::fromSecsSinceEpoch(0, QTimeZone::utc()),
                                     QDateTime::fromSecsSinceEpoch(Qt5LastTimeT, QTimeZone::utc()));
    for (const QTimeZone::OffsetData &t : list)
        at << t.atUtc.toSecsSinceEpoch();
    return at;
}

// Every minute of the skipped or repeated hours and around them, every
// quarter of an hour for more than a day on each side.
QVector<qint64> aroundTransitions(const QVector<qint64> &at)
{
    QVector<qint64> values;
    for (qint64 t : at) {
        values += range(t - 28 * Hour, t - 90 * 60, 15 * 60);
        values += range(t - 90 * 60, t + 90 * 60, 60);
        values += range(t + 90 * 60 + 15 * 60, t + 28 * Hour, 15 * 60);
    }
    return values;
}

// The way fixes come, in order through a change: second by second over
// the change and where the class starts and stops converting by itself
// (a day and two hours each side), ten by ten seconds between.
QVector<qint64> secondBySecond(qint64 t)
{
    QVector<qint64> values;
    for (qint64 s = t - 28 * Hour; s <= t + 28 * Hour;) {
        values << s;
        const qint64 d = qMin(qAbs(s - t), qAbs(qAbs(s - t) - 26 * Hour));
        s += d < 2 * Hour ? 1 : 10;
    }
    return values;
}

struct Zone
{
    QByteArray tz;  // "" unsets TZ
    QVector<qint64> changes;
};

// The changes of an IANA zone, or of Berlin for one that has none. A
// right/ zone changes when its zone does, give or take its leap seconds.
Zone ianaZone(const QByteArray &tz)
{
    QByteArray name = tz.startsWith(':') ? tz.mid(1) : tz;
    if (name.startsWith("right/"))
        name = name.mid(6);
    QVector<qint64> changes = transitions(name);
    return {tz, changes.isEmpty() ? transitions("Europe/Berlin") : changes};
}

// A POSIX rule with a summer of one day, 10 April 02:00 to 11 April 02:00:
// changes closer than any zone has, 24 hours apart.
Zone oneDaySummer()
{
    Zone zone {"XST0XDT-1,J100,J101", {}};
    for (int year = 2020; year <= 2030; ++year) {
        zone.changes << QDateTime(QDate(year, 4, 10), QTime(2, 0), QTimeZone::utc()).toSecsSinceEpoch()
                     << QDateTime(QDate(year, 4, 11), QTime(1, 0), QTimeZone::utc()).toSecsSinceEpoch();
    }
    return zone;
}

} // namespace

class tst_LocalTimeStamp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void sameAsQt_data();
    void sameAsQt();
    void followsTz_data();
    void followsTz();
    void followsReplacedZoneFile();

private:
    QByteArray savedTz;
    bool hadTz = false;
};

void tst_LocalTimeStamp::initTestCase()
{
    for (const char *zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata",
                             "Pacific/Apia", "Europe/Dublin", "UTC", "right/Europe/Berlin", "right/Asia/Kolkata"}) {
        QVERIFY2(QFile::exists(QLatin1String(ZoneInfo) + QLatin1String(zone)),
                 qPrintable(QStringLiteral("no %1 in %2: install tzdata").arg(QLatin1String(zone), QLatin1String(ZoneInfo))));
    }
    hadTz = qEnvironmentVariableIsSet("TZ");
    savedTz = qgetenv("TZ");
}

void tst_LocalTimeStamp::cleanup()
{
    if (hadTz)
        setZone(savedTz);
    else
        setZone(QByteArray());
}

void tst_LocalTimeStamp::sameAsQt_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QVector<qint64>>("secs");

    // Berlin and New York change by an hour in opposite seasons, Lord Howe by
    // half an hour, Kolkata and UTC never; Apia skipped 30 December 2011 and
    // Dublin's winter is its daylight-saving time. Berlin's rules also come
    // as a POSIX rule, and the zone as /etc/localtime (TZ unset). The right/
    // zones count leap seconds: the C library's tm_gmtoff leaves them out.
    const QList<Zone> zones {ianaZone("Europe/Berlin"), ianaZone("America/New_York"),
                             ianaZone("Australia/Lord_Howe"), ianaZone("Asia/Kolkata"), ianaZone("Pacific/Apia"),
                             ianaZone("Europe/Dublin"), ianaZone("UTC"), ianaZone("right/Europe/Berlin"),
                             ianaZone("right/Asia/Kolkata"),
                             {"CET-1CEST,M3.5.0,M10.5.0/3", transitions("Europe/Berlin")}, oneDaySummer(),
                             ianaZone("")};
    for (const Zone &zone : zones) {
        const QByteArray name = zone.tz.isEmpty() ? QByteArray("/etc/localtime") : zone.tz;
        const QVector<qint64> around = aroundTransitions(zone.changes);
        // Without TZ every value Qt converts costs it three looks at the zone
        // file; its changes are not this machine's: it gets fewer rows.
        const bool unset = zone.tz.isEmpty();
        if (!unset)
            QTest::newRow(name + ": around every change") << zone.tz << around;

        // A change each way: the first two after 2026, or the last two.
        QVector<qint64> later;
        for (qint64 t : zone.changes) {
            if (t > 1767225600)
                later << t;
        }
        if (later.size() < 2)
            later = zone.changes.mid(zone.changes.size() - 2);
        const QVector<qint64> seconds = secondBySecond(later.at(0)) + secondBySecond(later.at(1));
        if (!unset)
            QTest::newRow(name + ": second by second") << zone.tz << seconds;

        QTest::newRow(name + ": 1970 to 2040") << zone.tz << range(0, 2208988800, 13 * Hour + 13 * 60 + 7);
        QTest::newRow(name + ": at the epoch") << zone.tz << (range(-3 * Day, 4 * Day, 30 * 60) << 0 << -1 << 1);
        QTest::newRow(name + ": past 2038")
            << zone.tz << (range(Qt5LastTimeT - 4 * Day, Qt5LastTimeT + 4 * Day, 30 * 60)
                           << 2147483647LL << 2147483648LL << 4102444800LL << 4294967295LL);

        // Back and forth: every probe direction and every jump.
        QVector<qint64> shuffled = around + range(0, 4294967295LL, 997 * Hour + 17);
        std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
        shuffled.resize(qMin(shuffled.size(), 20000));
        QTest::newRow(name + ": in random order") << zone.tz << shuffled;
    }
}

void tst_LocalTimeStamp::sameAsQt()
{
    QFETCH(QByteArray, zone);
    QFETCH(QVector<qint64>, secs);
    QVERIFY(!secs.isEmpty());
    setZone(zone);
    LocalTimeStamp stamp;
    const QString d = firstDifference(stamp, secs);
    QVERIFY2(d.isEmpty(), qPrintable(d));
}

void tst_LocalTimeStamp::followsTz_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("callTzset");
    QTest::addColumn<bool>("newTime");  // the first value's local time changes

    QTest::newRow("Berlin to New York") << QByteArray("Europe/Berlin") << QByteArray("America/New_York") << true << true;
    QTest::newRow("Berlin to New York, no tzset")
        << QByteArray("Europe/Berlin") << QByteArray("America/New_York") << false << true;
    QTest::newRow("Kolkata to Lord Howe") << QByteArray("Asia/Kolkata") << QByteArray("Australia/Lord_Howe") << true << true;
    QTest::newRow("set to unset") << QByteArray("Asia/Kolkata") << QByteArray() << true << false;
    QTest::newRow("unset to set") << QByteArray() << QByteArray("Australia/Lord_Howe") << true << false;
    QTest::newRow("unset to set, no tzset") << QByteArray() << QByteArray("Asia/Kolkata") << false << false;
    QTest::newRow("Berlin to a POSIX zone") << QByteArray("Europe/Berlin") << QByteArray("UTC0") << true << true;
    // The same rules, 27 leap seconds apart: the fast path goes and comes back.
    QTest::newRow("Berlin to right/Berlin")
        << QByteArray("Europe/Berlin") << QByteArray("right/Europe/Berlin") << false << true;
    QTest::newRow("right/Berlin to Berlin")
        << QByteArray("right/Europe/Berlin") << QByteArray("Europe/Berlin") << false << true;
}

// The first value after the change is already the new zone's.
void tst_LocalTimeStamp::followsTz()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, callTzset);
    QFETCH(bool, newTime);

    // Summer and winter of 2026, and the day after each.
    const QVector<qint64> secs {1782864000, 1782950400, 1767225600, 1767312000};
    setZone(from);
    LocalTimeStamp stamp;
    QString d = firstDifference(stamp, secs);
    QVERIFY2(d.isEmpty(), qPrintable(d));
    const QTime before = stamp.fromSecsSinceEpoch(secs.first()).time();

    setZone(to, callTzset);
    d = firstDifference(stamp, secs);
    QVERIFY2(d.isEmpty(), qPrintable(d));
    if (newTime)
        QVERIFY(stamp.fromSecsSinceEpoch(secs.first()).time() != before);
}

// /etc/localtime replaced under a process without TZ: the process's own view
// of it is changed in a mount namespace of a child, nobody else's.
void tst_LocalTimeStamp::followsReplacedZoneFile()
{
    enum Outcome { Followed = 0, NotFollowed = 1, WrongBefore = 2, NoNamespace = 77 };
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const int flags = CLONE_NEWNS | (geteuid() == 0 ? 0 : CLONE_NEWUSER);
        if (unshare(flags) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("/usr/share/zoneinfo/Europe/Berlin", "/etc/localtime", nullptr, MS_BIND, nullptr) != 0)
            _exit(NoNamespace);
        setZone(QByteArray());
        const QVector<qint64> secs {1782864000, 1767225600};
        LocalTimeStamp stamp;
        if (!firstDifference(stamp, secs).isEmpty() || stamp.fromSecsSinceEpoch(secs.first()).offsetFromUtc() != 7200)
            _exit(WrongBefore);
        if (mount("/usr/share/zoneinfo/America/New_York", "/etc/localtime", nullptr, MS_BIND, nullptr) != 0)
            _exit(NoNamespace);
        // Within a second, as the class promises; Qt sees it at once.
        timespec start, now;
        clock_gettime(CLOCK_MONOTONIC, &start);
        do {
            if (firstDifference(stamp, secs).isEmpty() && stamp.fromSecsSinceEpoch(secs.first()).offsetFromUtc() == -14400)
                _exit(Followed);
            usleep(10000);
            clock_gettime(CLOCK_MONOTONIC, &now);
        } while ((now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000 < 1500);
        _exit(NotFollowed);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == NoNamespace)
        QSKIP("no mount namespace to replace /etc/localtime in (needs CAP_SYS_ADMIN or user namespaces)");
    QCOMPARE(WEXITSTATUS(status), int(Followed));
}

QTEST_GUILESS_MAIN(tst_LocalTimeStamp)
#include "tst_localtimestamp.moc"
