// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "walklog.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QTimeZone>
#include <QtCore/QtMath>

#include <utility>

namespace {

// ddmm.mmmm (or dddmm.mmmm) and a hemisphere letter: signed degrees.
double degrees(const QString &value, const QString &hemisphere, bool *ok)
{
    // A value such as 4851.504 splits into 48 whole degrees and 51.504 minutes, and 51.504 / 60
    // gives 48.8584. An S or W letter negates the result. When the text is no number, only ok
    // tells: the returned value is then 0, so callers have to check it.
    const double raw = value.toDouble(ok);
    const double whole = std::floor(raw / 100);
    const double result = whole + (raw - whole * 100) / 60;
    return hemisphere == QLatin1String("S") || hemisphere == QLatin1String("W") ? -result : result;
}

// hhmmss.ss: the walk's times are whole seconds.
QTime secondOf(const QString &field)
{
    // Cutting at six characters drops the fraction, so 123519.00 reads as 12:35:19. A field that
    // does not parse gives an invalid QTime.
    return QTime::fromString(field.left(6), QStringLiteral("hhmmss"));
}

QList<int> numbers(const QStringList &fields, int from, int to, int step)
{
    // Takes every step-th field from "from" up to but not including "to", and stops early where
    // the sentence ends. Empty fields are skipped, so unused slots add no zeros.
    QList<int> result;
    for (int i = from; i < to && i < fields.size(); i += step) {
        if (!fields.at(i).isEmpty())
            result.append(fields.at(i).toInt());
    }
    return result;
}

} // namespace

bool WalkLog::load(const QString &fileName)
{
    // Starting empty keeps a second load from mixing two logs. A load that fails part way leaves
    // what it had read so far, so use the results only after true.
    m_epochs.clear();
    m_inView.clear();
    m_inUse.clear();
    m_sky.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_error = fileName + QLatin1String(": ") + file.errorString();
        return false;
    }

    // Collects the PRNs of one group of GSV sentences. firstSecond holds until the first group is
    // complete; up to then values are stored, afterwards they are compared. The first GSA
    // therefore has to come before the end of that group.
    QList<int> inView;
    bool firstSecond = true;
    for (int line = 1; !file.atEnd(); ++line) {
        const QString sentence = QString::fromLatin1(file.readLine()).trimmed();
        if (!sentence.startsWith(QLatin1Char('$')))
            continue;
        // Drops the checksum, which is not verified. Without a '*', indexOf() gives -1 and left()
        // keeps the whole sentence.
        const QStringList f = sentence.left(sentence.indexOf(QLatin1Char('*'))).split(QLatin1Char(','));
        // Skips '$' and the two-letter talker, so $GPRMC and $GNRMC both count as RMC.
        const QString type = f.first().mid(3);
        bool latOk = false, lonOk = false;
        if (type == QLatin1String("RMC") && f.size() > 9) {
            // Qt reads a two-digit year as 19yy, so 24 becomes 1924 and the added century makes it
            // 2024.
            const QDate date = QDate::fromString(f.at(9), QStringLiteral("ddMMyy")).addYears(100);
            const QTime time = secondOf(f.at(1));
            bool speedOk = false;
            bool courseOk = false;
            // NaN marks the altitude as not yet given; the second's GGA replaces it, and the loop
            // at the end finds any epoch left without one.
            m_epochs.append({QDateTime(date, time, QTimeZone::utc()), degrees(f.at(3), f.at(4), &latOk),
                             degrees(f.at(5), f.at(6), &lonOk), qQNaN(), f.at(7).toDouble(&speedOk),
                             f.at(8).toDouble(&courseOk)});
            // An empty speed or course fails as well, because an empty string does not convert to
            // a number.
            if (!date.isValid() || !time.isValid() || !latOk || !lonOk || !speedOk || !courseOk)
                return fail(line, QStringLiteral("unreadable RMC"));
        } else if (type == QLatin1String("GGA") && f.size() > 9) {
            // The walk gives each second's RMC first, then its GGA.
            if (m_epochs.isEmpty() || m_epochs.last().time.time() != secondOf(f.at(1)))
                return fail(line, QStringLiteral("GGA without the RMC of its second"));
            bool altOk = false;
            m_epochs.last().altitude = f.at(9).toDouble(&altOk);
            if (!altOk)
                return fail(line, QStringLiteral("unreadable GGA altitude"));
        } else if (type == QLatin1String("GSA") && f.size() > 14) {
            // Fields 3 to 14 are the twelve satellite slots. The comparison below heeds order, so
            // the same PRNs listed differently count as a change.
            const QList<int> inUse = numbers(f, 3, 15, 1);
            if (firstSecond)
                m_inUse = inUse;
            else if (inUse != m_inUse)
                return fail(line, QStringLiteral("satellites in use change"));
        } else if (type == QLatin1String("GSV") && f.size() > 3) {
            // Field 2 is the sentence's number within its group and field 1 the group's size;
            // number 1 starts a new list.
            if (f.at(2) == QLatin1String("1"))
                inView.clear();
            // Each satellite takes four fields, so the PRNs stand at 4, 8, 12 and 16.
            inView += numbers(f, 4, f.size(), 4);
            if (firstSecond) {
                for (int i = 4; i + 2 < f.size(); i += 4)
                    m_sky.insert(f.at(i).toInt(), {f.at(i + 1).toInt(), f.at(i + 2).toInt()});
            }
            // With 1 of 3 or 2 of 3 the list is still partial, and comparing it would report a
            // false change.
            if (f.at(2) != f.at(1))
                continue;
            if (firstSecond)
                m_inView = inView;
            else if (inView != m_inView)
                return fail(line, QStringLiteral("satellites in view change"));
            firstSecond = false;
        }
    }
    if (m_epochs.isEmpty() || m_inView.isEmpty() || m_inUse.isEmpty())
        return fail(0, QStringLiteral("no RMC, GSV or GSA sentences"));
    for (const Epoch &epoch : std::as_const(m_epochs)) {
        if (qIsNaN(epoch.altitude))
            return fail(0, QStringLiteral("no GGA for ") + epoch.time.toString(Qt::ISODate));
    }
    return true;
}

QString WalkLog::errorString() const
{
    return m_error;
}

QVector<WalkLog::Epoch> WalkLog::epochs() const
{
    return m_epochs;
}

const WalkLog::Epoch *WalkLog::epochAt(const QDateTime &time) const
{
    // QDateTime compares instants, so a time in another zone matches too. The pointer leads into
    // m_epochs and is good only until the next load() or the end of this object.
    for (const Epoch &epoch : m_epochs) {
        if (epoch.time == time)
            return &epoch;
    }
    return nullptr;
}

QList<int> WalkLog::satellitesInView() const
{
    return m_inView;
}

QList<int> WalkLog::satellitesInUse() const
{
    return m_inUse;
}

QMap<int, WalkLog::SkyPosition> WalkLog::sky() const
{
    return m_sky;
}

bool WalkLog::fail(int line, const QString &reason)
{
    // Returns false so that load() can record the reason and give up in one statement.
    m_error = QStringLiteral("walk log, line %1: %2").arg(line).arg(reason);
    return false;
}
