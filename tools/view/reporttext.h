// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef REPORTTEXT_H
#define REPORTTEXT_H

#include <QDateTime>
#include <QGeoCoordinate>
#include <QObject>
#include <QString>

// The demo's report formatting (ReportFormat), callable from QML, so that the
// view writes each quantity as the demo prints it.
class ReportText : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE QString time(const QDateTime &timestamp) const;
    Q_INVOKABLE QString coordinate(const QGeoCoordinate &coordinate) const;
    Q_INVOKABLE QString metres(double metres) const;
    Q_INVOKABLE QString accuracy(double metres) const;
    Q_INVOKABLE QString speed(double metresPerSecond) const;
    Q_INVOKABLE QString heading(double degrees) const;
};

#endif
