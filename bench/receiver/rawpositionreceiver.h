// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef RAWPOSITIONRECEIVER_H
#define RAWPOSITIONRECEIVER_H

#include "wireshapes.h"

#include <QtCore/QObject>

class ReportLog;

// The raw receiver: a slot on the plain proxy's signal, and nothing else.
class RawPositionReceiver : public QObject
{
    Q_OBJECT

public:
    explicit RawPositionReceiver(ReportLog *log, QObject *parent = nullptr);

public Q_SLOTS:
    void onPositionChanged(int fields, int timestamp, double latitude, double longitude, double altitude,
                           const WireAccuracy &accuracy);

private:
    ReportLog *m_log;
};

#endif // RAWPOSITIONRECEIVER_H
