// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "lastfixstore.h"

#include "geocluelogging.h"

#include <QtCore/QDataStream>
#include <QtCore/QDateTime>
#include <QtCore/QIODevice>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <cstring>

namespace {

const int MaximumRecordSize = 4096;  // bytes read; a record is a few dozen
// The record's format, whichever Qt this is built with: the Qt 5.15 build's
// default, so that builds for Qt 5 and Qt 6 read each other's file.
const QDataStream::Version RecordVersion = QDataStream::Qt_5_15;

QByteArray encode(const QGeoPositionInfo &record)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(RecordVersion);
    out << record;
    return data;
}

} // namespace

LastFixStore::LastFixStore(const QString &path)
    : m_path(path)
{
}

QString LastFixStore::defaultPath()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a data location the path would be "/vellumark", in no place of the user's.
    return location.isEmpty() ? QString() : location + QLatin1String("/vellumark");
}

QString LastFixStore::path() const
{
    return m_path.isEmpty() ? defaultPath() : m_path;
}

bool LastFixStore::isFix(const QGeoPositionInfo &fix)
{
    // 41 zero bytes, a sparse file or /dev/zero read as 0°, 0° on 24 November 4714 BC.
    return fix.coordinate().isValid() && fix.timestamp().isValid()
           && fix.timestamp().toMSecsSinceEpoch() >= 0;
}

QGeoPositionInfo LastFixStore::load()
{
    const QGeoPositionInfo fix = readRecord(path());
    m_stored = fix.coordinate().isValid() ? QGeoPositionInfo(fix.coordinate(), fix.timestamp().toLocalTime())
                                          : QGeoPositionInfo();
    return m_stored;
}

// The fix at the path as the record holds it, or an invalid position.
QGeoPositionInfo LastFixStore::readRecord(const QString &where)
{
    QByteArray data;
    if (where.isEmpty() || !PrivateFile::read(where, MaximumRecordSize, &data))
        return QGeoPositionInfo();

    QDataStream in(data);
    in.setVersion(RecordVersion);
    QGeoPositionInfo fix;
    in >> fix;
    // Records of earlier builds hold local time (the stream keeps the time
    // spec), taken as it is: the zone it was written in is not known.
    if (in.status() != QDataStream::Ok || !isFix(fix))
        return QGeoPositionInfo();
    return fix;
}

bool LastFixStore::save(const QGeoPositionInfo &fix)
{
    if (!isFix(fix))
        return false;

    m_sinceWrite.start();
    const QString where = path();
    // Another source, here or in another process, may have stored a newer
    // fix since this one was loaded or got: that record stands. One that
    // has gone, or is no fix, is written anew.
    const QGeoPositionInfo present = readRecord(where);
    if (present.timestamp().isValid() && present.timestamp() > fix.timestamp()) {
        qCDebug(lcPositioningGeoclue) << "last known position kept: the stored fix is newer";
        m_stored = present;
        return false;
    }

    // In UTC the record names one instant wherever it is read; local time
    // would move it by the difference of the zones.
    const QGeoPositionInfo record(fix.coordinate(), fix.timestamp().toUTC());
    int error = ENOENT;
    if (where.isEmpty() || !PrivateFile::replace(where, encode(record), &error, m_temporaries)) {
        warnOnce(where, error);
        return false;
    }
    m_stored = record;
    return true;
}

void LastFixStore::saveIfChanged(const QGeoPositionInfo &fix)
{
    if (!isStored(fix))
        save(fix);
}

void LastFixStore::fixPublished(const QGeoPositionInfo &fix)
{
    // On every report: a clock read; a compare only once a write may be due.
    if (m_sinceWrite.isValid() && m_sinceWrite.elapsed() < m_saveInterval)
        return;
    saveIfChanged(fix);
}

bool LastFixStore::isStored(const QGeoPositionInfo &fix) const
{
    return fix.timestamp() == m_stored.timestamp() && fix.coordinate() == m_stored.coordinate();
}

void LastFixStore::setSaveInterval(int msec)
{
    m_saveInterval = msec;
}

void LastFixStore::setNamedTemporariesOnly(bool namedOnly)
{
    m_temporaries = namedOnly ? PrivateFile::Temporaries::Named : PrivateFile::Temporaries::Unnamed;
}

// A record that cannot be replaced stays so for every later write: said once.
void LastFixStore::warnOnce(const QString &path, int error)
{
    const QString where = path.isEmpty() ? QStringLiteral("(no data location)") : path;
    if (m_warned) {
        qCDebug(lcPositioningGeoclue) << "last known position not saved to" << where << std::strerror(error);
        return;
    }
    m_warned = true;
    qCWarning(lcPositioningGeoclue, "Cannot save the last known position to %s: %s",
              qPrintable(where), std::strerror(error));
}
