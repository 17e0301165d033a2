#include "qgeosatelliteinfosourcegeocluemaster.h"

#include "orgfreedesktopgeoclueinterface.h"
#include "orgfreedesktopgeocluesatelliteinterface.h"
#include "qgeocluemaster.h"
#include "satelliterecord.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>

namespace {

const int MinimumUpdateInterval = 1000;  // ms
const int DetailedAccuracyLevel = 6;     // Geoclue's most detailed level
const int GpsResource = 4;               // Geoclue's resource bit for GPS

const char SatelliteInterface[] = "org.freedesktop.Geoclue.Satellite";
const char SatelliteChangedMember[] = "SatelliteChanged";
const char *const SatelliteChangedSignal =
    SIGNAL(SatelliteChanged(qint32,qint32,qint32,QList<qint32>,QList<QGeoSatelliteInfo>));
const char *const SatelliteChangedSlot =
    SLOT(satelliteChanged(qint32,qint32,qint32,QList<qint32>,QList<QGeoSatelliteInfo>));
const char *const RawSatelliteChangedSlot = SLOT(satelliteChanged(QDBusMessage));

// A list argument of a raw message, whatever it holds: the readers take any
// shape, and anything that is not marshalled reads as an empty list.
template <typename List>
List marshalledList(const QVariant &value)
{
    List list;
    value.value<QDBusArgument>() >> list;
    return list;
}

} // namespace

QGeoSatelliteInfoSourceGeoclueMaster::QGeoSatelliteInfoSourceGeoclueMaster(QObject *parent)
    : QGeoSatelliteInfoSource(parent),
      session(new QGeoclueMaster(this)),
      requestTimer(this)
{
    // Without it the satellite proxy could not relay "SatelliteChanged" and
    // typed "GetSatellite" replies could not be read.
    registerSatelliteMarshalling();

    connect(session, SIGNAL(positionProviderChanged(QString,QString,QString,QString)),
            this, SLOT(positionProviderChanged(QString,QString,QString,QString)));

    requestTimer.setSingleShot(true);
    connect(&requestTimer, SIGNAL(timeout()), this, SLOT(requestUpdateTimeout()));
}

QGeoSatelliteInfoSourceGeoclueMaster::~QGeoSatelliteInfoSourceGeoclueMaster()
{
    dropProvider();
}

void QGeoSatelliteInfoSourceGeoclueMaster::setUpdateInterval(int msec)
{
    if (msec != 0 && msec < MinimumUpdateInterval)
        msec = MinimumUpdateInterval;
    QGeoSatelliteInfoSource::setUpdateInterval(msec);
}

int QGeoSatelliteInfoSourceGeoclueMaster::minimumUpdateInterval() const
{
    return MinimumUpdateInterval;
}

QGeoSatelliteInfoSource::Error QGeoSatelliteInfoSourceGeoclueMaster::error() const
{
    return lastError;
}

void QGeoSatelliteInfoSourceGeoclueMaster::startUpdates()
{
    if (updatesRunning)
        return;

    updatesRunning = true;

    if (!session->hasClient())
        startSession();

    requestTimer.start(qMax(updateInterval(), minimumUpdateInterval()));
}

void QGeoSatelliteInfoSourceGeoclueMaster::stopUpdates()
{
    if (!updatesRunning)
        return;

    if (satelliteInterface)
        disconnect(satelliteInterface, SatelliteChangedSignal, this, SatelliteChangedSlot);

    updatesRunning = false;

    // While the timer runs, its expiry gives up provider and client.
    if (!requestTimer.isActive()) {
        dropProvider();
        session->closeClient();
    }
}

void QGeoSatelliteInfoSourceGeoclueMaster::requestUpdate(int timeout)
{
    if (timeout != 0 && timeout < minimumUpdateInterval()) {
        emit requestTimeout();
        return;
    }

    if (requestTimer.isActive())
        return;

    if (!session->hasClient())
        startSession();

    requestTimer.start(qMax(timeout, minimumUpdateInterval()));

    if (satelliteInterface) {
        auto *watcher = new QDBusPendingCallWatcher(satelliteInterface->GetSatellite(), this);
        connect(watcher, SIGNAL(finished(QDBusPendingCallWatcher*)),
                this, SLOT(getSatelliteFinished(QDBusPendingCallWatcher*)));
    }
}

void QGeoSatelliteInfoSourceGeoclueMaster::positionProviderChanged(const QString &name, const QString &description,
                                                                   const QString &service, const QString &path)
{
    Q_UNUSED(name);
    Q_UNUSED(description);

    dropProvider();

    if (!service.isEmpty() && !path.isEmpty()) {
        if (busWideSubscription)
            subscribeBusWide(false);

        providerInterface = new OrgFreedesktopGeoclueInterface(service, path, QDBusConnection::sessionBus());
        providerInterface->AddReference();

        satelliteInterface = new OrgFreedesktopGeoclueSatelliteInterface(service, path,
                                                                         QDBusConnection::sessionBus());
        if (updatesRunning)
            connect(satelliteInterface, SatelliteChangedSignal, this, SatelliteChangedSlot);
        return;
    }

    // No provider named: listen to every sender instead.
    if (!busWideSubscription) {
        subscribeBusWide(true);
        return;
    }

    lastError = AccessError;
    emit QGeoSatelliteInfoSource::error(lastError);
}

void QGeoSatelliteInfoSourceGeoclueMaster::requestUpdateTimeout()
{
    if (updatesRunning) {
        satellitesInView.clear();
        satellitesInUse.clear();
        emit satellitesInViewUpdated(satellitesInView);
        emit satellitesInUseUpdated(satellitesInUse);
        return;
    }

    emit requestTimeout();
    dropProvider();
    session->closeClient();
}

void QGeoSatelliteInfoSourceGeoclueMaster::getSatelliteFinished(QDBusPendingCallWatcher *watcher)
{
    QDBusPendingReply<int, int, int, QList<qint32>, QList<QGeoSatelliteInfo>> reply = *watcher;
    watcher->deleteLater();

    // An error leaves a pending request to its time-out.
    if (reply.isError())
        return;

    publishSatellites(reply.argumentAt<0>(), reply.argumentAt<1>(), reply.argumentAt<2>(),
                      reply.argumentAt<3>(), reply.argumentAt<4>());
}

void QGeoSatelliteInfoSourceGeoclueMaster::satelliteChanged(qint32 timestamp, qint32 satellitesUsed,
                                                            qint32 satellitesVisible, const QList<qint32> &usedPrn,
                                                            const QList<QGeoSatelliteInfo> &satInfos)
{
    publishSatellites(timestamp, satellitesUsed, satellitesVisible, usedPrn, satInfos);
}

void QGeoSatelliteInfoSourceGeoclueMaster::satelliteChanged(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 5)
        return;

    // Any sender's message is taken apart by hand: its shape is not known.
    publishSatellites(arguments.at(0).toInt(), arguments.at(1).toInt(), arguments.at(2).toInt(),
                      marshalledList<QList<qint32>>(arguments.at(3)),
                      marshalledList<QList<QGeoSatelliteInfo>>(arguments.at(4)));
}

void QGeoSatelliteInfoSourceGeoclueMaster::startSession()
{
    if (!session->openClient(DetailedAccuracyLevel, GpsResource)) {
        lastError = UnknownSourceError;
        emit QGeoSatelliteInfoSource::error(lastError);
    }
}

void QGeoSatelliteInfoSourceGeoclueMaster::dropProvider()
{
    if (providerInterface) {
        providerInterface->RemoveReference();
        delete providerInterface;
    }
    providerInterface = nullptr;
    delete satelliteInterface;
    satelliteInterface = nullptr;
}

void QGeoSatelliteInfoSourceGeoclueMaster::subscribeBusWide(bool subscribe)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString interface = QLatin1String(SatelliteInterface);
    const QString member = QLatin1String(SatelliteChangedMember);
    if (subscribe)
        bus.connect(QString(), QString(), interface, member, this, RawSatelliteChangedSlot);
    else
        bus.disconnect(QString(), QString(), interface, member, this, RawSatelliteChangedSlot);
    busWideSubscription = subscribe;
}

void QGeoSatelliteInfoSourceGeoclueMaster::publishSatellites(int timestamp, int satellitesUsed,
                                                             int satellitesVisible, const QList<int> &usedPrn,
                                                             const QList<QGeoSatelliteInfo> &satInfos)
{
    Q_UNUSED(timestamp);

    // In use: the records whose number the provider lists, in record order.
    QList<QGeoSatelliteInfo> inUse;
    for (const QGeoSatelliteInfo &satellite : satInfos) {
        if (usedPrn.contains(satellite.satelliteIdentifier()))
            inUse.append(satellite);
    }

    if (satInfos.size() != satellitesVisible) {
        qWarning("QGeoSatelliteInfoSourceGeoclueMaster number of in view QGeoSatelliteInfos (%d) does not match "
                 "expected number of in view satellites (%d).", satInfos.size(), satellitesVisible);
    }
    if (inUse.size() != satellitesUsed) {
        qWarning("QGeoSatelliteInfoSourceGeoclueMaster number of in use QGeoSatelliteInfos (%d) does not match "
                 "expected number of in use satellites (%d).", inUse.size(), satellitesUsed);
    }

    satellitesInView = satInfos;
    emit satellitesInViewUpdated(satellitesInView);

    satellitesInUse = inUse;
    emit satellitesInUseUpdated(satellitesInUse);

    requestTimer.start(qMax(updateInterval(), minimumUpdateInterval()));
}
