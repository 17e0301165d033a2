// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef FIXWATCH_H
#define FIXWATCH_H

#include "doctorreport.h"

#include <QElapsedTimer>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QGeoSatelliteInfo>
#include <QList>
#include <QObject>
#include <QTimer>

class QGeoSatelliteInfoSource;

// A fix through the plugin as applications get it: both sources from Qt's
// loader by the name "geoclue", started once and stopped once, so that the
// plugin takes its references once and gives them back once. It watches
// until a fix has come and been followed for a few seconds, until the time
// is up, or until stop().
class FixWatch : public QObject
{
    Q_OBJECT
public:
    enum class State { Idle, WaitingForFix, FollowingFix, Done };

    explicit FixWatch(QObject *parent = nullptr);
    ~FixWatch() override;

    bool create(QGeoPositionInfoSource::PositioningMethods methods, QString *problem);
    // The plugin hands the last fix it keeps on as the first update: that
    // one is no fix of this run.
    void setStoredFix(const QGeoPositionInfo &fix) { m_storedFix = fix; }
    // The time to the first fix counts from since, the run's start.
    void start(int timeoutMs, const QElapsedTimer &since);
    // Ends the watch now: the sources stop and go.
    void stop();
    State state() const { return m_state; }
    void report(DoctorReport *report) const;

    // A signal at or above this (dB-Hz) is strong enough to take part in a fix.
    static constexpr int UsableSignal = 25;
    // How long a fix is followed before the watch ends.
    static constexpr int FollowMs = 5000;

signals:
    void finished();

private slots:
    void positionUpdated(const QGeoPositionInfo &info);
    void positionTimedOut();
    void positionError(int error);
    void satellitesInView(const QList<QGeoSatelliteInfo> &satellites);
    void satellitesInUse(const QList<QGeoSatelliteInfo> &satellites);

private:
    void connectSources();
    void reportFix(DoctorReport *report) const;
    void reportSatellites(DoctorReport *report) const;
    void reportFaults(DoctorReport *report) const;

    State m_state = State::Idle;
    QGeoPositionInfoSource *m_position = nullptr;
    QGeoSatelliteInfoSource *m_satellites = nullptr;
    QTimer m_deadline;
    QElapsedTimer m_since;
    qint64 m_watchedMs = 0;

    qint64 m_firstFixMs = -1;
    int m_fixes = 0;
    QGeoPositionInfo m_lastFix;
    QGeoPositionInfo m_storedFix;
    bool m_storedFixCame = false;
    bool m_stoppedAfterFix = false;
    qint64 m_stoppedMs = -1;
    bool m_closed = false;
    QList<QGeoSatelliteInfo> m_inView;
    QList<QGeoSatelliteInfo> m_inUse;
    bool m_satellitesSeen = false;
    int m_bestSignal = -1;
    int m_mostUsable = 0;
};

#endif
