// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef RECORDFILES_H
#define RECORDFILES_H

#include <QtCore/QByteArray>
#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QString>
#include <QtPositioning/QGeoPositionInfo>

// The last-known-position file's format, the same for the Qt 5 and Qt 6 builds.
const QDataStream::Version RecordVersion = QDataStream::Qt_5_15;

// The bytes a record of this position has in the file.
inline QByteArray record(const QGeoPositionInfo &info)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(RecordVersion);
    out << info;
    return data;
}

inline QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

#endif // RECORDFILES_H
