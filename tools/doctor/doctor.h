// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef DOCTOR_H
#define DOCTOR_H

#include "doctorreport.h"
#include "fixwatch.h"
#include "geoclueprobe.h"

#include <QElapsedTimer>
#include <QObject>

// One run: each layer in turn, the fix watched last, then the report. What
// it holds (the probe's master client, the plugin's sources) is given back
// before the report is printed, on an interrupt too.
class Doctor : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        int timeoutMs = 60000;
        GeoclueProbe::Requirements requirements;
        bool json = false;
    };

    explicit Doctor(const Options &options, QObject *parent = nullptr);

    void start();
    // Ctrl-C, SIGTERM: the run ends now, with what it has found.
    void interrupt();

signals:
    void finished(int status);

private:
    bool probeGeoclue();
    void watchFix();
    void finish();
    QGeoPositionInfoSource::PositioningMethods methods() const;

    Options m_options;
    DoctorReport m_report;
    GeoclueProbe m_probe;
    FixWatch m_watch;
    QElapsedTimer m_since;
    bool m_interrupted = false;
    bool m_finished = false;
};

#endif
