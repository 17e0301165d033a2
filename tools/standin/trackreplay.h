// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef TRACKREPLAY_H
#define TRACKREPLAY_H

#include "fixcadence.h"
#include "nmeatrack.h"

#include <QElapsedTimer>
#include <QGeoPositionInfo>
#include <QObject>
#include <QQueue>
#include <QTimer>

class QNmeaPositionInfoSource;
class SentencePipe;
class StandInService;

// Plays an NMEA log through the stand-in's provider: each epoch's position,
// velocity and satellites go out as Geoclue signals at the log's pace
// divided by the speed factor, in the dialect and at the cadence of the
// stand-in's personality (as documented: every position, the velocity only
// when it has changed, as a GPS provider does); all become the answers to
// GetPosition, GetVelocity and GetSatellite. Qt's NMEA reader makes the
// positions; the satellites come from the log's GSV and GSA sentences.
class TrackReplay : public QObject
{
    Q_OBJECT
public:
    TrackReplay(const NmeaTrack &track, StandInService *service, QObject *parent = nullptr);

    void setSpeed(double factor);
    void setLoop(bool loop);

    // Waits for a client: see callReceived.
    void arm();

signals:
    // The last epoch has gone out (never with loop).
    void finished();

private slots:
    void callReceived(const QString &member);
    void replayDue();
    void positionUpdated(const QGeoPositionInfo &info);
    void endLap();

private:
    void scheduleStart(int leadInMs);
    void begin();
    void startLap();
    void scheduleNext();
    void replay(int epoch);
    void flushSatellites(int keep);
    void sendFix(const QGeoPositionInfo &info);
    void sendSatellites(const NmeaTrack::Epoch &epoch);
    void emitFix(FixCadence::Report report, const QVariantList &position,
                 const QVariantList &velocity);
    void emitFromProvider(const QString &interface, const QString &member,
                          const QVariantList &args);

    NmeaTrack m_track;
    StandInService *m_service;
    double m_speed = 1.0;
    bool m_loop = false;

    QTimer m_startTimer;
    QTimer m_stepTimer;
    QTimer m_drainTimer;
    QElapsedTimer m_clock;
    qint64 m_lapStartMs = 0; // on m_clock, scaled
    int m_next = 0;

    SentencePipe *m_pipe = nullptr;
    QNmeaPositionInfoSource *m_reader = nullptr;
    QQueue<int> m_unanswered; // epochs fed to the reader whose fix has not come out
    FixCadence m_cadence; // what the provider told last
};

#endif
