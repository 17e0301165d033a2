// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef SATELLITECLIENT_H
#define SATELLITECLIENT_H

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtPositioning/QGeoSatelliteInfo>  // Qt 6's moc needs the whole type

class ReportLog;

// An application's slots on a satellite source. A report has arrived when
// both its lists have: satellites in view, then those in use, whose first
// three records carry the sequence number and the send time.
class SatelliteClient : public QObject
{
    Q_OBJECT

public:
    SatelliteClient(ReportLog *log, int inView, int inUse, QObject *parent = nullptr);

    int emptyReports() const { return m_empty; }

public Q_SLOTS:
    void onInView(const QList<QGeoSatelliteInfo> &satellites);
    void onInUse(const QList<QGeoSatelliteInfo> &satellites);

private:
    ReportLog *m_log;
    int m_expectedInView;
    int m_expectedInUse;
    int m_lastInView = -1;
    int m_empty = 0;
};

#endif // SATELLITECLIENT_H
