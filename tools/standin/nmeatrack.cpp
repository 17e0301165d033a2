// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "nmeatrack.h"

#include <QFile>
#include <QTimeZone>

#include <algorithm>

namespace {

const qint64 msPerDay = 24 * 3600 * 1000;

// "hhmmss" or "hhmmss.sss"; -1 if it is not a time.
qint64 msOfDay(const QByteArray &field)
{
    // Six characters are the least that hold hhmmss; an empty field, as sent without a fix, ends
    // here.
    if (field.size() < 6)
        return -1;
    bool okH = false, okM = false, okS = false;
    const int hours = field.left(2).toInt(&okH);
    const int minutes = field.mid(2, 2).toInt(&okM);
    const double seconds = field.mid(4).toDouble(&okS);
    // Seconds up to but not including 61 let a leap second through.
    if (!okH || !okM || !okS || hours > 23 || minutes > 59 || seconds < 0 || seconds >= 61)
        return -1;
    // Rounds to whole milliseconds: "235959.50" gives (23 * 60 + 59) * 60000 + 59500 = 86399500.
    return (hours * 60 + minutes) * 60000 + qint64(seconds * 1000 + 0.5);
}

// An empty or malformed field gives 0, which the callers skip as a PRN and store as an elevation,
// azimuth or SNR.
int number(const QByteArray &field)
{
    return field.trimmed().toInt();
}

} // namespace

bool NmeaTrack::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    m_epochs.clear();
    while (!file.atEnd()) {
        // Trimming takes off the line end, which the checksum test needs, as it expects the two
        // digits to be last. addSentence puts CR LF back.
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('$') && hasValidChecksum(line))
            addSentence(line);
    }
    // Sentences without a time still create an epoch, so a filled list alone does not prove that a
    // time was found.
    if (m_epochs.isEmpty() || m_epochTime.isEmpty()) {
        *error = QStringLiteral("no RMC or GGA sentence with a time in it");
        return false;
    }
    return true;
}

const QVector<NmeaTrack::Epoch> &NmeaTrack::epochs() const
{
    return m_epochs;
}

qint64 NmeaTrack::lastIntervalMs() const
{
    const int n = m_epochs.size();
    const qint64 interval = n > 1 ? m_epochs[n - 1].offsetMs - m_epochs[n - 2].offsetMs : 0;
    // With a single epoch, or two at the same offset, one second stands in, so the result is above
    // 0.
    return interval > 0 ? interval : 1000;
}

void NmeaTrack::addSentence(const QByteArray &line)
{
    const QList<QByteArray> fields = line.mid(1, line.indexOf('*') - 1).split(',');
    // A talker of two letters and a type: GPRMC, GNGGA, GLGSV...
    const QByteArray type = fields.first().size() == 5 ? fields.first().mid(2) : QByteArray();
    // RMC carries the date in field 9. GGA has none: for index -1, value() returns an empty field,
    // which parses to an invalid date and leaves m_date alone.
    if (type == "RMC")
        readTime(fields, 1, 9);
    else if (type == "GGA")
        readTime(fields, 1, -1);
    if (m_epochs.isEmpty())
        m_epochs.append(Epoch());

    m_epochs.last().sentences += line + "\r\n";
    if (type == "GSV")
        readSatellitesInView(fields);
    else if (type == "GSA")
        readSatellitesInUse(fields);
}

void NmeaTrack::readTime(const QList<QByteArray> &fields, int timeField, int dateField)
{
    const QByteArray time = fields.value(timeField);
    const qint64 dayMs = msOfDay(time);
    if (dayMs < 0)
        return;
    const QDate date = QDate::fromString(QString::fromLatin1(fields.value(dateField)),
                                         QStringLiteral("ddMMyy")).addYears(100);
    if (date.isValid())
        m_date = date;
    if (time != m_epochTime)
        startEpoch(time);

    Epoch &epoch = m_epochs.last();
    // Held in Qt::UTC, not in a time zone: comparing it and counting its seconds need no zone.
    if (m_date.isValid())
        epoch.time = QDateTime(m_date, QTime::fromMSecsSinceStartOfDay(int(dayMs)), QTimeZone::utc()).toUTC();
}

// Sentences before the first time belong to the first epoch.
void NmeaTrack::startEpoch(const QByteArray &time)
{
    const qint64 dayMs = msOfDay(time);
    const bool first = m_epochTime.isEmpty();
    m_epochTime = time;
    if (!first) {
        // Past midnight the time of day starts again.
        m_absoluteMs += dayMs >= m_dayMs ? dayMs - m_dayMs : dayMs + msPerDay - m_dayMs;
    }
    m_dayMs = dayMs;
    // The epoch opened by untimed sentences is taken over, with its offset of 0, instead of a
    // second one being added.
    if (first && !m_epochs.isEmpty())
        return;
    Epoch epoch;
    epoch.offsetMs = m_absoluteMs;
    m_epochs.append(epoch);
}

// Records of four fields from the fifth on: PRN, elevation, azimuth, SNR.
void NmeaTrack::readSatellitesInView(const QList<QByteArray> &fields)
{
    Epoch &epoch = m_epochs.last();
    epoch.hasSatellites = true;
    for (int i = 4; i < fields.size(); i += 4) {
        const int prn = number(fields[i]);
        if (prn <= 0)
            continue;
        // A PRN repeated within the epoch keeps its first record.
        const bool known = std::any_of(epoch.inView.cbegin(), epoch.inView.cend(),
                                       [prn](const WireSatellite &r) { return r.prn == prn; });
        if (!known) {
            // value() gives an empty field past the end, so a record cut short gets zeros.
            epoch.inView.append({prn, number(fields.value(i + 1)), number(fields.value(i + 2)),
                                 number(fields.value(i + 3))});
        }
    }
}

// The PRNs of the satellites in use are the third to the fourteenth field.
void NmeaTrack::readSatellitesInUse(const QList<QByteArray> &fields)
{
    Epoch &epoch = m_epochs.last();
    epoch.hasSatellites = true;
    // The bound keeps out the dilution values that follow the twelve PRN fields. Several GSA
    // sentences in one epoch add up, without duplicates.
    for (int i = 3; i < qMin(15, fields.size()); ++i) {
        const int prn = number(fields[i]);
        if (prn > 0 && !epoch.usedPrns.contains(prn))
            epoch.usedPrns.append(prn);
    }
}

// "$" body "*" two hexadecimal digits: the XOR of the body's bytes.
bool NmeaTrack::hasValidChecksum(const QByteArray &line)
{
    const int star = line.lastIndexOf('*');
    // Exactly two characters must follow the star.
    if (star < 1 || star + 3 != line.size())
        return false;
    bool ok = false;
    const int expected = line.mid(star + 1, 2).toInt(&ok, 16);
    if (!ok)
        return false;
    char sum = 0;
    for (int i = 1; i < star; ++i)
        sum ^= line[i];
    // char may be signed, so the mask brings the sum into 0 to 255 before it is compared.
    return (sum & 0xff) == expected;
}
