// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef QGEOPOSITIONINFOSOURCEGEOCLUEMASTER_H
#define QGEOPOSITIONINFOSOURCEGEOCLUEMASTER_H

#include "geoclueaccuracy.h"
#include "geocluesourceerror.h"
#include "lastfixstore.h"
#include "localtimestamp.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QtNumeric>
#include <QtPositioning/QGeoPositionInfoSource>

QT_BEGIN_NAMESPACE
class QDBusMessage;
class QDBusPendingCallWatcher;
QT_END_NAMESPACE

class QGeoclueSession;

// Positions from the provider that the Geoclue master picks for this source.
class QGeoPositionInfoSourceGeoclueMaster : public QGeoPositionInfoSource
{
    Q_OBJECT

public:
    explicit QGeoPositionInfoSourceGeoclueMaster(QObject *parent = nullptr);
    ~QGeoPositionInfoSourceGeoclueMaster() override;

    void setUpdateInterval(int msec) override;
    void setPreferredPositioningMethods(PositioningMethods methods) override;
    QGeoPositionInfo lastKnownPosition(bool fromSatellitePositioningMethodsOnly = false) const override;
    PositioningMethods supportedPositioningMethods() const override;
    int minimumUpdateInterval() const override;
    Error error() const override;

    void startUpdates() override;
    void stopUpdates() override;
    void requestUpdate(int timeout = 0) override;

private Q_SLOTS:
    void requestUpdateTimeout();
    void getPositionFinished(QDBusPendingCallWatcher *watcher);
    void positionChanged(qint32 fields, qint32 timestamp, double latitude, double longitude,
                         double altitude, const GeoclueAccuracy &accuracy, const QDBusMessage &message);
    void velocityChanged(qint32 fields, qint32 timestamp, double speed, double direction, double climb,
                         const QDBusMessage &message);
    void getVelocityFinished(QDBusPendingCallWatcher *watcher);
    void firstFixTimeout();
    void deliverStoredFix();

private:
    bool isListening() const;
    void listen();
    void releaseWhenIdle();
    void providerChanged();
    void heldReport(const QDBusMessage &message);
    void providerLost();
    void clientFailed();
    void locationSwitchedOff();
    void applyUpdateInterval();
    void requestPosition();
    void requestVelocity();
    void waitForFirstFix();

    void publishFix(int fields, int timestamp, const GeoclueAccuracy &accuracy,
                    double latitude, double longitude, double altitude);
    void reportPositionFailure();
    void reportOutage();
    void storeVelocity(int fields, double speed, double direction, double climb);
    void forgetVelocity();
    void attachVelocity();

    QGeoclueSession *session;
    QTimer singleRequestTimer;
    QTimer firstFixTimer;
    bool timeoutAnnounced = false;

    // The attached provider's current velocity. A provider tells it only
    // when it changes, so it stands for every fix until it is replaced or
    // cleared; once cleared, it is asked for again with the next fix.
    struct Velocity
    {
        double speed = qQNaN();      // m/s
        double direction = qQNaN();  // degrees
        double climb = qQNaN();      // m/s
    };
    enum class VelocityState {
        Unknown,  // cleared: asked for with the next fix
        Asked,    // "GetVelocity" is on its way: only the answer to this question counts
        Known,    // the provider's own, or that it has none
    };
    Velocity velocity;
    VelocityState velocityState = VelocityState::Unknown;
    // While Asked; gone with the provider it asked.
    QPointer<QDBusPendingCallWatcher> velocityQuestion;

    bool lastFixDetailed = false;
    QGeoPositionInfo lastFix;
    LastFixStore lastFixStore;
    LocalTimeStamp localTime;
    bool updatesRunning = false;
    bool storedFixQueued = false;
    GeoclueSourceError<QGeoPositionInfoSource> errors {this};
};

#endif // QGEOPOSITIONINFOSOURCEGEOCLUEMASTER_H
