// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef RAWSATELLITERECEIVER_H
#define RAWSATELLITERECEIVER_H

#include "wireshapes.h"

#include <QtCore/QObject>

class ReportLog;

// The raw satellite receiver: a slot on the plain proxy's signal, and nothing else.
class RawSatelliteReceiver : public QObject
{
    Q_OBJECT

public:
    explicit RawSatelliteReceiver(ReportLog *log, QObject *parent = nullptr);

public Q_SLOTS:
    void onSatelliteChanged(int timestamp, int used, int visible, const QList<int> &usedPrn,
                            const QList<WireSatellite> &satellites);

private:
    ReportLog *m_log;
};

#endif // RAWSATELLITERECEIVER_H
