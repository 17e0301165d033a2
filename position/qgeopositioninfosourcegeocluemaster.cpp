// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "qgeopositioninfosourcegeocluemaster.h"

#include "geocluelogging.h"
#include "geocluenames.h"
#include "qgeoclueprovider.h"
#include "qgeocluesession.h"
#include "qtpositioningcompat.h"

#include <QtCore/QDateTime>
#include <QtCore/QtMath>
#include <QtCore/QPointer>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

namespace {

const int MinimumUpdateInterval = 1000;      // ms
// A GPS that starts cold may take minutes for its first fix.
const int DefaultRequestTimeout = 120000;    // ms
// The master names no provider until one has reported itself available (a
// GPS provider does so 0.5 to 1.5 s after it was started), and a GPS reports
// positions without a fix until it has one. Until the first fix, only a wait
// well beyond that, or beyond the update interval, is an outage.
const int FirstFixTimeout = 3000;            // ms

using GeoclueNames::PositionInterface;
using GeoclueNames::VelocityInterface;
// Only reports of exactly these shapes are read.
const char PositionChangedSignature[] = "iiddd(idd)";
const char VelocityChangedSignature[] = "iiddd";
const char *const PositionChangedSlot = SLOT(positionChanged(qint32,qint32,double,double,double,GeoclueAccuracy,QDBusMessage));
const char *const VelocityChangedSlot = SLOT(velocityChanged(qint32,qint32,double,double,double,QDBusMessage));

// A report is a fix only where it claims a latitude and a longitude and
// both are on the globe: NaN (which fails every comparison), infinity or a
// value beyond the poles or the date line is no position. Compared here
// rather than by QGeoCoordinate, which would cost an allocation per report.
bool hasPosition(int fields, double latitude, double longitude)
{
    return (fields & GeoclueNames::Latitude) && (fields & GeoclueNames::Longitude)
        && latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180;
}

// The master's requirements for the preferred methods; false for methods
// that map onto none.
bool requirementsFor(QGeoPositionInfoSource::PositioningMethods methods, int *accuracyLevel,
                     int *allowedResources)
{
    switch (methods) {
    case QGeoPositionInfoSource::SatellitePositioningMethods:
        *accuracyLevel = GeoclueAccuracy::Detailed;
        *allowedResources = GeoclueNames::GpsResource;
        return true;
    case QGeoPositionInfoSource::NonSatellitePositioningMethods:
        *accuracyLevel = GeoclueAccuracy::None;
        *allowedResources = GeoclueNames::NetworkResource | GeoclueNames::CellResource;
        return true;
    case QGeoPositionInfoSource::AllPositioningMethods:
        *accuracyLevel = GeoclueAccuracy::None;
        *allowedResources = GeoclueNames::AllResources;
        return true;
    default:
        return false;
    }
}

// The provider's own word that it has no Velocity interface.
bool lacksVelocity(const QDBusError &error)
{
    switch (error.type()) {
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownObject:
    case QDBusError::NotSupported:
        return true;
    default:
        return false;
    }
}

// NaN is no value: the attribute is left out.
void setOrClear(QGeoPositionInfo &fix, QGeoPositionInfo::Attribute attribute, double value)
{
    if (qIsNaN(value))
        fix.removeAttribute(attribute);
    else
        fix.setAttribute(attribute, value);
}


} // namespace

QGeoPositionInfoSourceGeoclueMaster::QGeoPositionInfoSourceGeoclueMaster(QObject *parent)
    : QGeoPositionInfoSource(parent),
      session(new QGeoclueSession(this)),
      singleRequestTimer(this),
      firstFixTimer(this)
{
    GeoclueAccuracy::registerMetaType();

    lastFix = lastFixStore.load();
    localTime.prepare(QDateTime::currentSecsSinceEpoch());

    // A provider without Velocity simply sends no "VelocityChanged".
    session->addReport(PositionInterface, GeoclueNames::PositionChangedMember, PositionChangedSignature, this,
                       PositionChangedSlot);
    session->addReport(VelocityInterface, GeoclueNames::VelocityChangedMember, VelocityChangedSignature, this,
                       VelocityChangedSlot);
    connect(session, &QGeoclueSession::providerChanged, this, &QGeoPositionInfoSourceGeoclueMaster::providerChanged);
    connect(session, &QGeoclueSession::heldReport, this, &QGeoPositionInfoSourceGeoclueMaster::heldReport);
    connect(session, &QGeoclueSession::detached, this, &QGeoPositionInfoSourceGeoclueMaster::providerLost);
    connect(session, &QGeoclueSession::failed, this, &QGeoPositionInfoSourceGeoclueMaster::clientFailed);
    connect(session, &QGeoclueSession::switchedOff, this, &QGeoPositionInfoSourceGeoclueMaster::locationSwitchedOff);
    // The fix is gone, as a report without one would say.
    connect(session, &QGeoclueSession::fixLost, this, &QGeoPositionInfoSourceGeoclueMaster::reportPositionFailure);

    // A request's time-out is the caller's: it must not end early.
    singleRequestTimer.setObjectName(QStringLiteral("requestTimer"));
    singleRequestTimer.setSingleShot(true);
    singleRequestTimer.setTimerType(Qt::PreciseTimer);
    connect(&singleRequestTimer, &QTimer::timeout, this, &QGeoPositionInfoSourceGeoclueMaster::requestUpdateTimeout);

    firstFixTimer.setObjectName(QStringLiteral("firstFixTimer"));
    firstFixTimer.setSingleShot(true);
    firstFixTimer.setTimerType(Qt::PreciseTimer);
    connect(&firstFixTimer, &QTimer::timeout, this, &QGeoPositionInfoSourceGeoclueMaster::firstFixTimeout);

    QGeoPositionInfoSourceGeoclueMaster::setPreferredPositioningMethods(AllPositioningMethods);
}

QGeoPositionInfoSourceGeoclueMaster::~QGeoPositionInfoSourceGeoclueMaster()
{
    lastFixStore.save(lastFix);
    // While this is still the receiver its report subscriptions name.
    session->setListening(false);
}

void QGeoPositionInfoSourceGeoclueMaster::setUpdateInterval(int msec)
{
    QGeoPositionInfoSource::setUpdateInterval(qMax(msec, minimumUpdateInterval()));
    if (session->provider())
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

    forgetVelocity();
    timeoutAnnounced = false;

    // New requirements need a new client; without one they wait for the next.
    if (session->hasClient()) {
        session->setListening(false);
        // A receiver of the error it may tell can delete this source.
        QPointer<QGeoPositionInfoSourceGeoclueMaster> self(this);
        listen();
        if (self && updatesRunning)
            waitForFirstFix();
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
    return errors.last();
}

void QGeoPositionInfoSourceGeoclueMaster::startUpdates()
{
    errors.starting();

    if (updatesRunning) {
        qCDebug(lcPositioningGeoclue) << "already running.";
        return;
    }

    updatesRunning = true;
    qCDebug(lcPositioningGeoclue) << "starting updates";
    // Every start watches for its own first fix, whatever the last run told.
    timeoutAnnounced = false;

    // A receiver of the error it may tell can delete this source.
    QPointer<QGeoPositionInfoSourceGeoclueMaster> self(this);
    listen();
    if (!self)
        return;
    waitForFirstFix();

    // Queued, so that the fix reaches receivers after startUpdates() returns.
    if (lastFix.isValid() && !storedFixQueued) {
        storedFixQueued = true;
        QMetaObject::invokeMethod(this, "deliverStoredFix", Qt::QueuedConnection);
    }
}

void QGeoPositionInfoSourceGeoclueMaster::stopUpdates()
{
    if (!updatesRunning) {
        qCDebug(lcPositioningGeoclue) << "already stopped.";
        return;
    }

    qCDebug(lcPositioningGeoclue) << "stopping updates";

    updatesRunning = false;
    storedFixQueued = false;
    firstFixTimer.stop();
    // An application may be ended at any time after this, without destroying us.
    lastFixStore.saveIfChanged(lastFix);

    // A pending single request keeps provider and client until it ends.
    releaseWhenIdle();
}

void QGeoPositionInfoSourceGeoclueMaster::requestUpdate(int timeout)
{
    errors.starting();

    if (timeout != 0 && timeout < minimumUpdateInterval()) {
        errors.reportTimeout();
        return;
    }

    if (singleRequestTimer.isActive()) {
        qCDebug(lcPositioningGeoclue) << "request timer was active, ignoring startUpdates.";
        return;
    }

    // A receiver of the error it may tell can delete this source.
    QPointer<QGeoPositionInfoSourceGeoclueMaster> self(this);
    listen();
    if (!self)
        return;
    singleRequestTimer.start(timeout ? timeout : DefaultRequestTimeout);

    // Without a provider yet, its announcement asks for the position.
    if (session->provider())
        requestPosition();
}

void QGeoPositionInfoSourceGeoclueMaster::providerChanged()
{
    // A velocity is the provider's, and so is any question about it.
    forgetVelocity();

    // The master names nobody while no provider is available yet, which is
    // how every start begins: only a wait that lasts is an outage.
    if (!session->provider()) {
        if (updatesRunning)
            waitForFirstFix();
        return;
    }

    // Velocity and position are asked for with the reference, not after its
    // answer: the process that takes the reference answers them in turn,
    // the velocity first, so that the first fix carries it. A provider that
    // keeps its pace tells its velocity never again.
    requestVelocity();
    requestPosition();
    applyUpdateInterval();
}

// A report that came before the provider's owner was known, of the owner's: of
// one of the shapes subscribed to, as QtDBus checked them on arrival.
void QGeoPositionInfoSourceGeoclueMaster::heldReport(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    const auto number = [&arguments](int i) { return arguments.at(i).toDouble(); };
    if (message.member() == QLatin1String(GeoclueNames::PositionChangedMember)) {
        positionChanged(arguments.at(0).toInt(), arguments.at(1).toInt(), number(2), number(3), number(4),
                        qdbus_cast<GeoclueAccuracy>(arguments.at(5)), message);
    } else {
        velocityChanged(arguments.at(0).toInt(), arguments.at(1).toInt(), number(2), number(3), number(4),
                        message);
    }
}

void QGeoPositionInfoSourceGeoclueMaster::providerLost()
{
    forgetVelocity();
    reportOutage();
}

// The user switched location off. Told once, and it stands for the outage
// as well: updates resume by themselves with the provider's next fix.
void QGeoPositionInfoSourceGeoclueMaster::locationSwitchedOff()
{
    if (!isListening())
        return;
    qCDebug(lcPositioningGeoclue) << "location switched off";
    forgetVelocity();
    timeoutAnnounced = true;
    errors.report(ClosedError);
}

void QGeoPositionInfoSourceGeoclueMaster::clientFailed()
{
    firstFixTimer.stop();
    errors.report(UnknownSourceError);
}

void QGeoPositionInfoSourceGeoclueMaster::firstFixTimeout()
{
    qCDebug(lcPositioningGeoclue) << "no first fix in time";
    reportOutage();
}

void QGeoPositionInfoSourceGeoclueMaster::deliverStoredFix()
{
    // Stopped, or overtaken by a fix of the provider's, since it was queued.
    if (!storedFixQueued)
        return;
    storedFixQueued = false;
    emit positionUpdated(lastFix);
}

void QGeoPositionInfoSourceGeoclueMaster::requestUpdateTimeout()
{
    qCDebug(lcPositioningGeoclue) << "request update timeout occurred.";

    // Running updates share the outage: it is told once.
    if (updatesRunning)
        timeoutAnnounced = true;

    QPointer<QGeoPositionInfoSourceGeoclueMaster> self(this);
    errors.reportTimeout();
    if (self)
        releaseWhenIdle();
}

void QGeoPositionInfoSourceGeoclueMaster::getPositionFinished(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    QDBusPendingReply<int, int, double, double, double, GeoclueAccuracy> reply = *watcher;

    // An error leaves a pending single request to its time-out; an answer
    // that comes after the source stopped listening, or from a provider
    // given up since, is nobody's.
    if (reply.isError() || !isListening() || !session->isCurrentAnswer(watcher))
        return;

    const int fields = reply.argumentAt<0>();
    qCDebug(lcPositioningGeoclue) << "got position update with fields" << fields;

    const double latitude = reply.argumentAt<2>();
    const double longitude = reply.argumentAt<3>();
    if (!hasPosition(fields, latitude, longitude))
        return;

    publishFix(fields, reply.argumentAt<1>(), reply.argumentAt<5>(), latitude, longitude, reply.argumentAt<4>());
}

void QGeoPositionInfoSourceGeoclueMaster::getVelocityFinished(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    // Asked again, or cleared, since: a later word stands.
    if (watcher != velocityQuestion)
        return;
    velocityQuestion = nullptr;
    const QDBusPendingReply<int, int, double, double, double> reply = *watcher;
    if (!session->isCurrentAnswer(watcher))
        return;

    // A question lost on the way, or that timed out, is asked again with
    // the next fix; a provider without the interface has no velocity to
    // tell, and one without a velocity speaks up when it has one.
    if (reply.isError() && !lacksVelocity(reply.error())) {
        qCDebug(lcPositioningGeoclue) << "velocity not answered" << reply.error().name();
        forgetVelocity();
        return;
    }
    const int fields = reply.isError() ? 0 : reply.argumentAt<0>();
    qCDebug(lcPositioningGeoclue) << "got velocity with fields" << fields;
    storeVelocity(fields, reply.argumentAt<2>(), reply.argumentAt<3>(), reply.argumentAt<4>());
}

void QGeoPositionInfoSourceGeoclueMaster::positionChanged(qint32 fields, qint32 timestamp, double latitude,
                                                          double longitude, double altitude,
                                                          const GeoclueAccuracy &accuracy, const QDBusMessage &message)
{
    // Only the process that holds our reference speaks for the provider,
    // and only while the source listens.
    if (!isListening() || !session->admitReport(message))
        return;

    qCDebug(lcPositioningGeoclue) << "position changed with fields" << fields;

    if (hasPosition(fields, latitude, longitude))
        publishFix(fields, timestamp, accuracy, latitude, longitude, altitude);
    else if (!session->dialect().isSwitchOffNotice(fields, timestamp))
        reportPositionFailure();
}

void QGeoPositionInfoSourceGeoclueMaster::velocityChanged(qint32 fields, qint32 timestamp, double speed,
                                                          double direction, double climb,
                                                          const QDBusMessage &message)
{
    Q_UNUSED(timestamp);
    if (!isListening() || !session->admitReport(message))
        return;

    if (fields == 0) {
        qCDebug(lcPositioningGeoclue) << "velocity update failed.";
        forgetVelocity();
    } else {
        storeVelocity(fields, speed, direction, climb);
    }
}

bool QGeoPositionInfoSourceGeoclueMaster::isListening() const
{
    return updatesRunning || singleRequestTimer.isActive();
}

// A client is opened with the preferred methods' requirements; the open one
// keeps those it was opened with.
void QGeoPositionInfoSourceGeoclueMaster::listen()
{
    if (!session->hasClient()) {
        int accuracyLevel;
        int allowedResources;
        if (!requirementsFor(preferredPositioningMethods(), &accuracyLevel, &allowedResources)) {
            qWarning("QGeoPositionInfoSourceGeoclueMaster unknown preferred method.");
            errors.report(UnknownSourceError);
            return;
        }
        session->setRequirements(accuracyLevel, allowedResources);
    }
    session->setListening(true);
}

// Provider and client are kept while updates run or a single request waits.
void QGeoPositionInfoSourceGeoclueMaster::releaseWhenIdle()
{
    if (isListening())
        return;
    firstFixTimer.stop();
    forgetVelocity();
    session->setListening(false);
}

void QGeoPositionInfoSourceGeoclueMaster::applyUpdateInterval()
{
    const QVariantMap options {{QStringLiteral("UpdateInterval"), updateInterval()}};
    session->provider()->call(GeoclueNames::GeoclueInterface, GeoclueNames::SetOptionsMember, {options});
}

void QGeoPositionInfoSourceGeoclueMaster::requestVelocity()
{
    velocityState = VelocityState::Asked;
    velocityQuestion = session->askProvider(VelocityInterface, GeoclueNames::GetVelocityMember);
    connect(velocityQuestion, &QDBusPendingCallWatcher::finished,
            this, &QGeoPositionInfoSourceGeoclueMaster::getVelocityFinished);
}

void QGeoPositionInfoSourceGeoclueMaster::requestPosition()
{
    auto *watcher = session->askProvider(PositionInterface, GeoclueNames::GetPositionMember);
    connect(watcher, &QDBusPendingCallWatcher::finished,
            this, &QGeoPositionInfoSourceGeoclueMaster::getPositionFinished);
}

// A start, or a new provider to wait for: no outage is told before the
// first fix is overdue.
void QGeoPositionInfoSourceGeoclueMaster::waitForFirstFix()
{
    if (!firstFixTimer.isActive() && !timeoutAnnounced)
        firstFixTimer.start(qMax(updateInterval(), FirstFixTimeout));
}

void QGeoPositionInfoSourceGeoclueMaster::publishFix(int fields, int timestamp, const GeoclueAccuracy &accuracy,
                                                     double latitude, double longitude, double altitude)
{
    // Any fix answers a pending single request.
    const bool answersRequest = singleRequestTimer.isActive();
    singleRequestTimer.stop();
    firstFixTimer.stop();
    storedFixQueued = false;

    QGeoCoordinate coordinate(latitude, longitude);
    if (fields & GeoclueNames::Altitude)
        coordinate.setAltitude(altitude);

    // Filled in place rather than replaced: a new QGeoPositionInfo for each
    // fix costs a private copy and a new attribute map every time.
    lastFix.setCoordinate(coordinate);
    // Geoclue's timestamp is an unsigned count of seconds since the epoch.
    lastFix.setTimestamp(localTime.fromSecsSinceEpoch(quint32(timestamp)));
    lastFixDetailed = accuracy.level() == GeoclueAccuracy::Detailed;

    // Every attribute is set or cleared: none outlives the fix it came with.
    setOrClear(lastFix, QGeoPositionInfo::HorizontalAccuracy, accuracy.horizontalAccuracy());
    setOrClear(lastFix, QGeoPositionInfo::VerticalAccuracy, accuracy.verticalAccuracy());
    attachVelocity();
    lastFix.removeAttribute(QGeoPositionInfo::MagneticVariation);

    timeoutAnnounced = false;

    QPointer<QGeoPositionInfoSourceGeoclueMaster> self(this);
    emit positionUpdated(lastFix);
    if (!self)
        return;

    qCDebug(lcPositioningGeoclue) << lastFix;

    if (updatesRunning)
        lastFixStore.fixPublished(lastFix);
    else if (answersRequest)
        lastFixStore.saveIfChanged(lastFix);

    // Read after the emission: a receiver may have started updates or asked again.
    releaseWhenIdle();
}

void QGeoPositionInfoSourceGeoclueMaster::reportPositionFailure()
{
    qCDebug(lcPositioningGeoclue) << "position update failed.";

    // A GPS without a fix has no velocity, and may not say so.
    forgetVelocity();
    // A provider without a fix yet is still starting.
    if (!firstFixTimer.isActive())
        reportOutage();
}

// One updateTimeout() for each spell without positions while updates run.
void QGeoPositionInfoSourceGeoclueMaster::reportOutage()
{
    if (!updatesRunning || timeoutAnnounced)
        return;
    timeoutAnnounced = true;
    errors.reportTimeout();
}

// A report replaces the velocity whole: a field it leaves out has no value.
void QGeoPositionInfoSourceGeoclueMaster::storeVelocity(int fields, double speed, double direction, double climb)
{
    velocity.speed = (fields & GeoclueNames::Speed) ? session->dialect().metresPerSecond(speed) : qQNaN();
    velocity.direction = (fields & GeoclueNames::Direction) ? direction : qQNaN();
    velocity.climb = (fields & GeoclueNames::Climb) ? climb : qQNaN();
    velocityState = VelocityState::Known;
    velocityQuestion = nullptr;

    qCDebug(lcPositioningGeoclue) << velocity.speed << velocity.direction << velocity.climb;
}

void QGeoPositionInfoSourceGeoclueMaster::forgetVelocity()
{
    velocity = Velocity();
    velocityState = VelocityState::Unknown;
    velocityQuestion = nullptr;
}

// The standing velocity goes with every fix. One that was cleared is asked
// for once fixes come again: the provider may not tell it by itself.
void QGeoPositionInfoSourceGeoclueMaster::attachVelocity()
{
    setOrClear(lastFix, QGeoPositionInfo::GroundSpeed, velocity.speed);
    setOrClear(lastFix, QGeoPositionInfo::Direction, velocity.direction);
    setOrClear(lastFix, QGeoPositionInfo::VerticalSpeed, velocity.climb);
    if (velocityState == VelocityState::Unknown && session->provider())
        requestVelocity();
}
