// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef LASTFIXFILE_H
#define LASTFIXFILE_H

#include "doctorreport.h"

#include <QDateTime>
#include <QGeoPositionInfo>
#include <QString>

// The last fix that the plugin keeps for Qt's lastKnownPosition(): the file
// "vellumark" in the generic data location, one QGeoPositionInfo in Qt
// 5.15's data stream. Read only; read before the doctor's own fix can
// replace it.
class LastFixFile
{
public:
    static QString path();
    static QGeoPositionInfo read(const QString &path);
    static void report(DoctorReport *report, const QDateTime &now);
};

#endif
