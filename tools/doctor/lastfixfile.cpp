// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "lastfixfile.h"

#include "reportformat.h"

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

// A record is a few dozen bytes; anything much larger is no record.
const qint64 maximumSize = 4096;

QString age(qint64 seconds)
{
    // The seconds are negative when the fix is stamped later than now.
    if (seconds < 0)
        return QStringLiteral("in the future");
    // Each limit is two of the next unit and the division drops the rest, so "1 min" or "1 h"
    // never shows: 119 gives "119 s ago", 120 gives "2 min ago", 7199 gives "119 min ago" and 7200
    // gives "2 h ago".
    if (seconds < 120)
        return QStringLiteral("%1 s ago").arg(seconds);
    if (seconds < 2 * 3600)
        return QStringLiteral("%1 min ago").arg(seconds / 60);
    if (seconds < 2 * 86400)
        return QStringLiteral("%1 h ago").arg(seconds / 3600);
    return QStringLiteral("%1 days ago").arg(seconds / 86400);
}

} // namespace

QString LastFixFile::path()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a data location the path stays empty, rather than naming a file in the root folder.
    return location.isEmpty() ? QString() : location + QLatin1String("/vellumark");
}

QGeoPositionInfo LastFixFile::read(const QString &path)
{
    QFile file(path);
    // A missing file ends here too. The size is checked before anything is read from the file.
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() > maximumSize || !file.open(QIODevice::ReadOnly))
        return QGeoPositionInfo();
    QDataStream in(&file);
    // The layout of a stream depends on its version, so this must stay the version the fix was
    // written in, whichever Qt runs the doctor.
    in.setVersion(QDataStream::Qt_5_15);
    QGeoPositionInfo fix;
    in >> fix;
    // Data that ends too soon sets an error status and may leave the fix half filled, so an empty
    // one is returned instead.
    return in.status() == QDataStream::Ok ? fix : QGeoPositionInfo();
}

void LastFixFile::report(DoctorReport *report, const QDateTime &now)
{
    const QString where = path();
    report->setValue(DoctorReport::LastFix, QStringLiteral("file"), where);
    const bool exists = QFileInfo(where).exists();
    const QGeoPositionInfo fix = read(where);
    // A failed read gives an empty fix, whose coordinate is invalid, so one test covers a missing,
    // oversized or broken file.
    if (!fix.coordinate().isValid()) {
        report->addLine(DoctorReport::LastFix, QStringLiteral("%1: %2").arg(
                            where, exists ? QStringLiteral("no fix in it") : QStringLiteral("none yet")));
        return;
    }
    const qint64 seconds = fix.timestamp().secsTo(now);
    report->setValue(DoctorReport::LastFix, QStringLiteral("latitude"), fix.coordinate().latitude());
    report->setValue(DoctorReport::LastFix, QStringLiteral("longitude"), fix.coordinate().longitude());
    report->setValue(DoctorReport::LastFix, QStringLiteral("time"), fix.timestamp().toUTC().toString(Qt::ISODate));
    report->setValue(DoctorReport::LastFix, QStringLiteral("ageSeconds"), seconds);
    report->addLine(DoctorReport::LastFix, QStringLiteral("%1: %2 at %3 UTC, %4")
                                               .arg(where, ReportFormat::coordinate(fix.coordinate()).simplified(),
                                                    fix.timestamp().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                                    age(seconds)));
}
