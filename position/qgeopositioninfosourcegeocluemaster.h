/*
 * Turns Geoclue's D-Bus reports into Qt position updates. Starting updates or a single request
 * opens a client on the session; the provider then announced is subscribed to, referenced and
 * asked for its position. Reports and answers both end in publishFix(), which merges in the
 * pending velocity, emits and stores the fix. Client and provider are released once neither
 * updates nor a request needs them.
 */
#ifndef QGEOPOSITIONINFOSOURCEGEOCLUEMASTER_H
#define QGEOPOSITIONINFOSOURCEGEOCLUEMASTER_H

#include "accuracy.h"
#include "lastfixstore.h"
#include "localtimestamp.h"

#include <QtCore/QTimer>
#include <QtPositioning/QGeoPositionInfoSource>

QT_BEGIN_NAMESPACE
class QDBusMessage;
class QDBusPendingCallWatcher;
QT_END_NAMESPACE

class QGeoclueMaster;
class QGeoclueProvider;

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
    void positionProviderChanged(const QString &name, const QString &description,
                                 const QString &service, const QString &path);
    void requestUpdateTimeout();
    void getPositionFinished(QDBusPendingCallWatcher *watcher);
    void positionChanged(qint32 fields, qint32 timestamp, double latitude, double longitude,
                         double altitude, const Accuracy &accuracy, const QDBusMessage &message);
    void velocityChanged(qint32 fields, qint32 timestamp, double speed, double direction, double climb,
                         const QDBusMessage &message);
    void providerLost();
    void clientFailed();
    void firstFixTimeout();
    void deliverStoredFix();

private:
    bool isListening() const;
    void startSession();
    void openSessionIfNeeded();
    void applyUpdateInterval();
    void requestPosition();
    void connectReports(bool connected);
    void waitForFirstFix();
    void dropProvider();
    void releaseWhenIdle();

    // A receiver may delete the source during the emission, so a QPointer is checked before
    // members are used again.
    void publishFix(int fields, int timestamp, const Accuracy &accuracy,
                    double latitude, double longitude, double altitude);
    void reportPositionFailure();
    void reportOutage();
    void storeVelocity(int fields, double speed, double direction, double climb);
    void forgetVelocity();

    void reportTimeout();
    void reportError(Error error);

    QGeoclueMaster *session;
    QGeoclueProvider *provider = nullptr;
    QTimer singleRequestTimer;
    QTimer firstFixTimer;
    // Cleared by the next fix, so one velocity report never serves two fixes.
    bool haveNewVelocity = false;
    bool timeoutAnnounced = false;
    double pendingSpeed;
    double pendingDirection;
    double pendingClimb;
    bool lastFixDetailed = false;
    QGeoPositionInfo lastFix;
    LastFixStore lastFixStore;
    LocalTimeStamp localTime;
    bool updatesRunning = false;
    // Must be false again before the provider goes, or connectReports(true) would return early and
    // leave the next provider unsubscribed.
    bool reportsConnected = false;
    bool storedFixQueued = false;
    Error lastError = NoError;
};

#endif // QGEOPOSITIONINFOSOURCEGEOCLUEMASTER_H
