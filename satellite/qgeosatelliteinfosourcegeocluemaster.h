#ifndef QGEOSATELLITEINFOSOURCEGEOCLUEMASTER_H
#define QGEOSATELLITEINFOSOURCEGEOCLUEMASTER_H

#include <QtCore/QList>
#include <QtCore/QTimer>
#include <QtPositioning/QGeoSatelliteInfo>
#include <QtPositioning/QGeoSatelliteInfoSource>

QT_BEGIN_NAMESPACE
class QDBusMessage;
class QDBusPendingCallWatcher;
QT_END_NAMESPACE

class QGeoclueMaster;
class OrgFreedesktopGeoclueInterface;
class OrgFreedesktopGeoclueSatelliteInterface;

// Satellites in view and in use from the provider that the Geoclue master
// picks, or from any "SatelliteChanged" on the bus while it names none.
class QGeoSatelliteInfoSourceGeoclueMaster : public QGeoSatelliteInfoSource
{
    Q_OBJECT

public:
    explicit QGeoSatelliteInfoSourceGeoclueMaster(QObject *parent = nullptr);
    ~QGeoSatelliteInfoSourceGeoclueMaster() override;

    void setUpdateInterval(int msec) override;
    int minimumUpdateInterval() const override;
    Error error() const override;

    void startUpdates() override;
    void stopUpdates() override;
    void requestUpdate(int timeout = 0) override;

private Q_SLOTS:
    void positionProviderChanged(const QString &name, const QString &description,
                                 const QString &service, const QString &path);
    void requestUpdateTimeout();
    void getSatelliteFinished(QDBusPendingCallWatcher *watcher);
    void satelliteChanged(qint32 timestamp, qint32 satellitesUsed, qint32 satellitesVisible,
                          const QList<qint32> &usedPrn, const QList<QGeoSatelliteInfo> &satInfos);
    void satelliteChanged(const QDBusMessage &message);

private:
    void startSession();
    void dropProvider();
    void subscribeBusWide(bool subscribe);
    void publishSatellites(int timestamp, int satellitesUsed, int satellitesVisible,
                           const QList<int> &usedPrn, const QList<QGeoSatelliteInfo> &satInfos);

    QGeoclueMaster *session;
    OrgFreedesktopGeoclueInterface *providerInterface = nullptr;
    OrgFreedesktopGeoclueSatelliteInterface *satelliteInterface = nullptr;
    QTimer requestTimer;
    QList<QGeoSatelliteInfo> satellitesInView;
    QList<QGeoSatelliteInfo> satellitesInUse;
    Error lastError = NoError;
    bool busWideSubscription = false;
    bool updatesRunning = false;
};

#endif // QGEOSATELLITEINFOSOURCEGEOCLUEMASTER_H
