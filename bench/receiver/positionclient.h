// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef POSITIONCLIENT_H
#define POSITIONCLIENT_H

#include <QtCore/QObject>

QT_BEGIN_NAMESPACE
class QGeoPositionInfo;
QT_END_NAMESPACE

class ReportLog;

// An application's slot on positionUpdated: reads back the sequence number
// and send time the emitter put in latitude and altitude.
class PositionClient : public QObject
{
    Q_OBJECT

public:
    // busyUs: how long the slot keeps the main thread busy after each report,
    // for a client slower than the bus.
    explicit PositionClient(ReportLog *log, int busyUs = 0, QObject *parent = nullptr);

public Q_SLOTS:
    void onPositionUpdated(const QGeoPositionInfo &info);

private:
    ReportLog *m_log;
    int m_busyUs;
};

#endif // POSITIONCLIENT_H
