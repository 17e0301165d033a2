// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef QGEOPOSITIONINFOSOURCEGEOCLUEMASTER_H
#define QGEOPOSITIONINFOSOURCEGEOCLUEMASTER_H

#include "geoclueactivity.h"
#include "geocluereports.h"
#include "geocluesourceerror.h"
#include "lastfixstore.h"
#include "localtimestamp.h"

#include <QtCore/QTimer>
#include <QtPositioning/QGeoPositionInfoSource>

QT_BEGIN_NAMESPACE
class QDBusMessage;
QT_END_NAMESPACE

class GeoclueSession;

// Positions from the provider that the Geoclue master picks for this source.
class QGeoPositionInfoSourceGeoclueMaster : public QGeoPositionInfoSource
{
    Q_OBJECT

public:
    explicit QGeoPositionInfoSourceGeoclueMaster(QObject *parent = nullptr);
    ~QGeoPositionInfoSourceGeoclueMaster() override;

    void setUpdateInterval(int msec) override;
    void setPreferredPositioningMethods(PositioningMethods methods) override;
    // A fix loaded from the store does not count as a satellite one: lastFixDetailed stays false
    // until a provider's fix sets it.
    QGeoPositionInfo lastKnownPosition(bool fromSatellitePositioningMethodsOnly = false) const override;
    PositioningMethods supportedPositioningMethods() const override;
    int minimumUpdateInterval() const override;
    Error error() const override;

    void startUpdates() override;
    void stopUpdates() override;
    // 0 waits 120000 ms; any other value below 1000, say 500, times out at once.
    void requestUpdate(int timeout = 0) override;

private Q_SLOTS:
    void requestUpdateTimeout();
    void firstFixTimeout();
    void deliverStoredFix();

private:
    void listen();
    void released();
    void providerChanged();
    void providerReport(const QDBusMessage &message);
    void positionChanged(const GeoclueReports::Position &position);
    void velocityChanged(const GeoclueReports::Velocity &velocity);
    void positionAnswered(const QDBusMessage &answer);
    void velocityAnswered(const QDBusMessage &answer);
    void providerLost();
    void clientFailed();
    void locationSwitchedOff();
    void applyUpdateInterval();
    void requestPosition();
    void requestVelocity();
    void waitForFirstFix();

    void publishFix(const GeoclueReports::Position &position);
    void reportPositionFailure();
    void reportOutage();
    void storeVelocity(const GeoclueReports::Velocity &reported);
    void forgetVelocity();
    void attachVelocity();

    GeoclueSession *session;
    GeoclueActivity activity;
    QTimer firstFixTimer;

    // The attached provider's current velocity. A provider tells it only
    // when it changes, so it stands for every fix until it is replaced or
    // cleared; once cleared, it is asked for again with the next fix.
    enum class VelocityState {
        Unknown,  // cleared: asked for with the next fix
        Asked,    // "GetVelocity" is on its way: only the answer to this question counts
        Known,    // the provider's own, or that it has none
    };
    GeoclueReports::Velocity velocity;
    VelocityState velocityState = VelocityState::Unknown;
    // Counts the questions, and every word since that makes an answer
    // out of date.
    int velocityQuestion = 0;

    // The last fix came from satellites: its accuracy was Geoclue's Detailed.
    bool lastFixDetailed = false;
    QGeoPositionInfo lastFix;
    LastFixStore lastFixStore;
    LocalTimeStamp localTime;
    bool storedFixQueued = false;
    GeoclueSourceError<QGeoPositionInfoSource> errors {this};
};

#endif // QGEOPOSITIONINFOSOURCEGEOCLUEMASTER_H
