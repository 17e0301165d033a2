#include "qgeopositioninfosourcegeocluemaster.h"

#include "geocluelogging.h"
#include "orgfreedesktopgeoclueinterface.h"
#include "orgfreedesktopgeocluepositioninterface.h"
#include "orgfreedesktopgeocluevelocityinterface.h"
#include "qgeocluemaster.h"

#include <QtCore/QDataStream>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QtMath>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusPendingCallWatcher>

#include <sys/stat.h>

namespace {

const int MinimumUpdateInterval = 1000;      // ms
const int DefaultRequestTimeout = 120000;    // ms
const qint64 MaximumRecordSize = 4096;       // bytes of the last-known-position file read

// Must match Geoclue's GeocluePositionFields and GeoclueVelocityFields.
enum PositionField { Latitude = 1, Longitude = 2, Altitude = 4 };
enum VelocityField { Speed = 1, Direction = 2, Climb = 4 };

const char *const PositionChangedSignal = SIGNAL(PositionChanged(qint32,qint32,double,double,double,Accuracy));
const char *const PositionChangedSlot = SLOT(positionChanged(qint32,qint32,double,double,double,Accuracy));
const char *const VelocityChangedSignal = SIGNAL(VelocityChanged(qint32,qint32,double,double,double));
const char *const VelocityChangedSlot = SLOT(velocityChanged(qint32,qint32,double,double,double));

bool hasLatitudeAndLongitude(int fields)
{
    return (fields & Latitude) && (fields & Longitude);
}

// NaN is no value: the attribute is left out.
void setOrClear(QGeoPositionInfo &fix, QGeoPositionInfo::Attribute attribute, double value)
{
    if (qIsNaN(value))
        fix.removeAttribute(attribute);
    else
        fix.setAttribute(attribute, value);
}

QString lastFixPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QLatin1String("/vellumark");
}

} // namespace

QGeoPositionInfoSourceGeoclueMaster::QGeoPositionInfoSourceGeoclueMaster(QObject *parent)
    : QGeoPositionInfoSource(parent),
      session(new QGeoclueMaster(this)),
      singleRequestTimer(this),
      pendingSpeed(qQNaN()),
      pendingDirection(qQNaN()),
      pendingClimb(qQNaN())
{
    qDBusRegisterMetaType<Accuracy>();
    // The last fix is delivered through a queued invocation by name.
    qRegisterMetaType<QGeoPositionInfo>();

    loadLastFix();

    connect(session, SIGNAL(positionProviderChanged(QString,QString,QString,QString)),
            this, SLOT(positionProviderChanged(QString,QString,QString,QString)));

    singleRequestTimer.setSingleShot(true);
    connect(&singleRequestTimer, SIGNAL(timeout()), this, SLOT(requestUpdateTimeout()));

    QGeoPositionInfoSourceGeoclueMaster::setPreferredPositioningMethods(AllPositioningMethods);
}

QGeoPositionInfoSourceGeoclueMaster::~QGeoPositionInfoSourceGeoclueMaster()
{
    saveLastFix();
    dropProvider();
}

void QGeoPositionInfoSourceGeoclueMaster::setUpdateInterval(int msec)
{
    QGeoPositionInfoSource::setUpdateInterval(qMax(msec, minimumUpdateInterval()));
    if (providerInterface)
        applyUpdateInterval();
}

void QGeoPositionInfoSourceGeoclueMaster::setPreferredPositioningMethods(PositioningMethods methods)
{
    const PositioningMethods previous = preferredPositioningMethods();
    QGeoPositionInfoSource::setPreferredPositioningMethods(methods);
    if (preferredPositioningMethods() == previous)
        return;

    qCDebug(lcPositioningGeoclue) << "requested to set methods to" << methods
                                  << ", and set them to:" << preferredPositioningMethods();

    haveNewVelocity = false;
    timeoutAnnounced = false;

    // New requirements need a new client; without one they wait for the next.
    if (session->hasClient()) {
        dropProvider();
        session->closeClient();
        openSession();
    }
}

QGeoPositionInfo QGeoPositionInfoSourceGeoclueMaster::lastKnownPosition(bool fromSatellitePositioningMethodsOnly) const
{
    if (fromSatellitePositioningMethodsOnly && !lastFixDetailed)
        return QGeoPositionInfo();
    return lastFix;
}

QGeoPositionInfoSource::PositioningMethods QGeoPositionInfoSourceGeoclueMaster::supportedPositioningMethods() const
{
    return AllPositioningMethods;
}

int QGeoPositionInfoSourceGeoclueMaster::minimumUpdateInterval() const
{
    return MinimumUpdateInterval;
}

QGeoPositionInfoSource::Error QGeoPositionInfoSourceGeoclueMaster::error() const
{
    return lastError;
}

void QGeoPositionInfoSourceGeoclueMaster::startUpdates()
{
    if (updatesRunning) {
        qCDebug(lcPositioningGeoclue) << "already running.";
        return;
    }

    updatesRunning = true;
    qCDebug(lcPositioningGeoclue) << "starting updates";

    if (!session->hasClient()) {
        openSession();
    }

    // Queued, so that the fix reaches receivers after startUpdates() returns.
    if (lastFix.isValid()) {
        QMetaObject::invokeMethod(this, "positionUpdated", Qt::QueuedConnection,
                                  Q_ARG(QGeoPositionInfo, lastFix));
    }
}

void QGeoPositionInfoSourceGeoclueMaster::stopUpdates()
{
    if (!updatesRunning) {
        qCDebug(lcPositioningGeoclue) << "already stopped.";
        return;
    }

    qCDebug(lcPositioningGeoclue) << "stopping updates";

    if (positionInterface)
        disconnect(positionInterface, PositionChangedSignal, this, PositionChangedSlot);
    if (velocityInterface)
        disconnect(velocityInterface, VelocityChangedSignal, this, VelocityChangedSlot);

    updatesRunning = false;

    // A pending single request keeps provider and client until it ends.
    if (!singleRequestTimer.isActive()) {
        dropProvider();
        session->closeClient();
    }
}

void QGeoPositionInfoSourceGeoclueMaster::requestUpdate(int timeout)
{
    if (timeout != 0 && timeout < minimumUpdateInterval()) {
        emit updateTimeout();
        return;
    }

    if (singleRequestTimer.isActive()) {
        qCDebug(lcPositioningGeoclue) << "request timer was active, ignoring startUpdates.";
        return;
    }

    if (!session->hasClient()) {
        openSession();
    }

    singleRequestTimer.start(timeout ? timeout : DefaultRequestTimeout);

    // Without a provider yet, its announcement asks for the position.
    if (positionInterface)
        requestPosition();
}

void QGeoPositionInfoSourceGeoclueMaster::positionProviderChanged(const QString &name, const QString &description,
                                                                  const QString &service, const QString &path)
{
    Q_UNUSED(description);

    dropProvider();

    if (service.isEmpty() || path.isEmpty()) {
        if (!timeoutAnnounced) {
            timeoutAnnounced = true;
            emit updateTimeout();
        }
        return;
    }

    qCDebug(lcPositioningGeoclue) << "position provider changed to" << name;

    providerInterface = new OrgFreedesktopGeoclueInterface(service, path, QDBusConnection::sessionBus());
    providerInterface->AddReference();

    positionInterface = new OrgFreedesktopGeocluePositionInterface(service, path, QDBusConnection::sessionBus());
    if (updatesRunning)
        connect(positionInterface, PositionChangedSignal, this, PositionChangedSlot);

    requestPosition();

    if (providerInterface)
        applyUpdateInterval();

    velocityInterface = new OrgFreedesktopGeoclueVelocityInterface(service, path, QDBusConnection::sessionBus());
    if (velocityInterface->isValid() && updatesRunning)
        connect(velocityInterface, VelocityChangedSignal, this, VelocityChangedSlot);
}

void QGeoPositionInfoSourceGeoclueMaster::requestUpdateTimeout()
{
    qCDebug(lcPositioningGeoclue) << "request update timeout occurred.";

    emit updateTimeout();

    if (!updatesRunning) {
        dropProvider();
        session->closeClient();
    }
}

void QGeoPositionInfoSourceGeoclueMaster::getPositionFinished(QDBusPendingCallWatcher *watcher)
{
    QDBusPendingReply<int, int, double, double, double, Accuracy> reply = *watcher;
    watcher->deleteLater();

    // An error leaves a pending single request to its time-out.
    if (reply.isError())
        return;

    const int fields = reply.argumentAt<0>();
    qCDebug(lcPositioningGeoclue) << "got position update with fields" << fields;

    if (!hasLatitudeAndLongitude(fields))
        return;

    publishFix(fields, reply.argumentAt<1>(), reply.argumentAt<5>(),
               reply.argumentAt<2>(), reply.argumentAt<3>(), reply.argumentAt<4>());
}

void QGeoPositionInfoSourceGeoclueMaster::positionChanged(qint32 fields, qint32 timestamp, double latitude,
                                                          double longitude, double altitude,
                                                          const Accuracy &accuracy)
{
    qCDebug(lcPositioningGeoclue) << "position changed with fields" << fields;

    if (hasLatitudeAndLongitude(fields))
        publishFix(fields, timestamp, accuracy, latitude, longitude, altitude);
    else
        reportPositionFailure();
}

void QGeoPositionInfoSourceGeoclueMaster::velocityChanged(qint32 fields, qint32 timestamp, double speed,
                                                          double direction, double climb)
{
    Q_UNUSED(timestamp);

    if (fields == 0)
        forgetVelocity();
    else
        storeVelocity(fields, speed, direction, climb);
}

void QGeoPositionInfoSourceGeoclueMaster::startSession()
{
    int accuracyLevel;
    int allowedResources;

    // Geoclue's resource bits: 1 network, 2 cell, 4 GPS; 1023 is every resource.
    switch (preferredPositioningMethods()) {
    case SatellitePositioningMethods:
        accuracyLevel = Accuracy::Detailed;
        allowedResources = 4;
        break;
    case NonSatellitePositioningMethods:
        accuracyLevel = Accuracy::None;
        allowedResources = 3;
        break;
    case AllPositioningMethods:
        accuracyLevel = Accuracy::None;
        allowedResources = 1023;
        break;
    default:
        qWarning("QGeoPositionInfoSourceGeoclueMaster unknown preferred method.");
        lastError = UnknownSourceError;
        emit QGeoPositionInfoSource::error(lastError);
        return;
    }

    if (!session->openClient(accuracyLevel, allowedResources)) {
        lastError = UnknownSourceError;
        emit QGeoPositionInfoSource::error(lastError);
    }
}

void QGeoPositionInfoSourceGeoclueMaster::openSession()
{
    startSession();
    if (providerInterface)
        applyUpdateInterval();
}

void QGeoPositionInfoSourceGeoclueMaster::applyUpdateInterval()
{
    providerInterface->SetOptions({{QStringLiteral("UpdateInterval"), updateInterval()}});
}

void QGeoPositionInfoSourceGeoclueMaster::requestPosition()
{
    auto *watcher = new QDBusPendingCallWatcher(positionInterface->GetPosition(), this);
    connect(watcher, SIGNAL(finished(QDBusPendingCallWatcher*)),
            this, SLOT(getPositionFinished(QDBusPendingCallWatcher*)));
}

void QGeoPositionInfoSourceGeoclueMaster::dropProvider()
{
    qCDebug(lcPositioningGeoclue) << "cleaning up position source";

    if (providerInterface) {
        providerInterface->RemoveReference();
        delete providerInterface;
    }
    providerInterface = nullptr;
    delete positionInterface;
    positionInterface = nullptr;
    delete velocityInterface;
    velocityInterface = nullptr;
}

void QGeoPositionInfoSourceGeoclueMaster::publishFix(int fields, int timestamp, const Accuracy &accuracy,
                                                     double latitude, double longitude, double altitude)
{
    // Any fix answers a pending single request.
    if (singleRequestTimer.isActive())
        singleRequestTimer.stop();

    QGeoCoordinate coordinate(latitude, longitude);
    if (fields & Altitude)
        coordinate.setAltitude(altitude);

    // Filled in place rather than replaced: a new QGeoPositionInfo for each
    // fix costs a private copy and a new attribute map every time.
    lastFix.setCoordinate(coordinate);
    // Geoclue's timestamp is an unsigned count of seconds since the epoch.
    lastFix.setTimestamp(QDateTime::fromSecsSinceEpoch(quint32(timestamp)));
    lastFixDetailed = accuracy.level() == Accuracy::Detailed;

    // Every attribute is set or cleared: none outlives the fix it came with.
    setOrClear(lastFix, QGeoPositionInfo::HorizontalAccuracy, accuracy.horizontalAccuracy());
    setOrClear(lastFix, QGeoPositionInfo::VerticalAccuracy, accuracy.verticalAccuracy());
    setOrClear(lastFix, QGeoPositionInfo::GroundSpeed, haveNewVelocity ? pendingSpeed : qQNaN());
    setOrClear(lastFix, QGeoPositionInfo::Direction, haveNewVelocity ? pendingDirection : qQNaN());
    setOrClear(lastFix, QGeoPositionInfo::VerticalSpeed, haveNewVelocity ? pendingClimb : qQNaN());
    lastFix.removeAttribute(QGeoPositionInfo::MagneticVariation);
    haveNewVelocity = false;

    timeoutAnnounced = false;

    emit positionUpdated(lastFix);

    qCDebug(lcPositioningGeoclue) << lastFix;

    // Read after the emission: a receiver may have started updates.
    if (!updatesRunning) {
        dropProvider();
        session->closeClient();
    }
}

void QGeoPositionInfoSourceGeoclueMaster::reportPositionFailure()
{
    qCDebug(lcPositioningGeoclue) << "position update failed.";

    haveNewVelocity = false;

    if (updatesRunning && !timeoutAnnounced) {
        timeoutAnnounced = true;
        emit updateTimeout();
    }
}

void QGeoPositionInfoSourceGeoclueMaster::storeVelocity(int fields, double speed, double direction, double climb)
{
    pendingSpeed = (fields & Speed) ? speed * 1852 / 3600 : qQNaN();  // knots to m/s
    pendingDirection = (fields & Direction) ? direction : qQNaN();
    pendingClimb = (fields & Climb) ? climb : qQNaN();
    haveNewVelocity = true;

    qCDebug(lcPositioningGeoclue) << pendingSpeed << pendingDirection << pendingClimb;
}

void QGeoPositionInfoSourceGeoclueMaster::forgetVelocity()
{
    qCDebug(lcPositioningGeoclue) << "velocity update failed.";
    haveNewVelocity = false;
}

void QGeoPositionInfoSourceGeoclueMaster::loadLastFix()
{
    QFile file(lastFixPath());
    if (!file.open(QIODevice::ReadOnly))
        return;

    // A record is a few dozen bytes; a larger file is not let near memory.
    QDataStream in(file.read(MaximumRecordSize));
    QGeoPositionInfo fix;
    in >> fix;
    // A short or damaged record reads as an invented fix at 0, 0: not a position.
    if (in.status() == QDataStream::Ok)
        lastFix = fix;
}

void QGeoPositionInfoSourceGeoclueMaster::saveLastFix() const
{
    if (!lastFix.isValid())
        return;

    QSaveFile file(lastFixPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;

    // Where the user was is theirs alone, whatever the umask or an older file allowed.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        file.cancelWriting();
        return;
    }

    QDataStream out(&file);
    out << QGeoPositionInfo(lastFix.coordinate(), lastFix.timestamp());
    file.commit();
}
