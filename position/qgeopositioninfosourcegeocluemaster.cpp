// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "qgeopositioninfosourcegeocluemaster.h"

#include "geocluelogging.h"
#include "geocluenames.h"
#include "geocluereports.h"
#include "geocluesession.h"
#include "qtpositioningcompat.h"

#include <QtCore/QDateTime>
#include <QtCore/QtMath>
#include <QtCore/QPointer>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>

namespace {

// A GPS that starts cold may take minutes for its first fix.
const int DefaultRequestTimeout = 120000;  // ms

using GeoclueNames::PositionInterface;
using GeoclueNames::VelocityInterface;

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
bool lacksVelocity(const QDBusMessage &answer)
{
    switch (QDBusError(answer).type()) {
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
      session(new GeoclueSession(this)),
      activity(this, session, [this] { released(); }),
      firstFixTimer(this)
{
    GeoclueAccuracy::registerMetaType();

    lastFix = lastFixStore.load();
    localTime.prepare(QDateTime::currentSecsSinceEpoch());

    // A provider without Velocity simply sends no "VelocityChanged".
    session->subscribe(PositionInterface, GeoclueNames::PositionChangedMember, GeoclueReports::PositionSignature);
    session->subscribe(VelocityInterface, GeoclueNames::VelocityChangedMember, GeoclueReports::VelocitySignature);
    connect(session, &GeoclueSession::providerChanged, this, &QGeoPositionInfoSourceGeoclueMaster::providerChanged);
    connect(session, &GeoclueSession::report, this, &QGeoPositionInfoSourceGeoclueMaster::providerReport);
    connect(session, &GeoclueSession::detached, this, &QGeoPositionInfoSourceGeoclueMaster::providerLost);
    connect(session, &GeoclueSession::failed, this, &QGeoPositionInfoSourceGeoclueMaster::clientFailed);
    connect(session, &GeoclueSession::switchedOff, this, &QGeoPositionInfoSourceGeoclueMaster::locationSwitchedOff);
    // The fix is gone, as a report without one would say.
    connect(session, &GeoclueSession::fixLost, this, &QGeoPositionInfoSourceGeoclueMaster::reportPositionFailure);

    connect(&activity.requestTimeout(), &QTimer::timeout, this,
            &QGeoPositionInfoSourceGeoclueMaster::requestUpdateTimeout);

    firstFixTimer.setObjectName(QStringLiteral("firstFixTimer"));
    firstFixTimer.setSingleShot(true);
    firstFixTimer.setTimerType(Qt::PreciseTimer);
    connect(&firstFixTimer, &QTimer::timeout, this, &QGeoPositionInfoSourceGeoclueMaster::firstFixTimeout);

    QGeoPositionInfoSourceGeoclueMaster::setPreferredPositioningMethods(AllPositioningMethods);
}

QGeoPositionInfoSourceGeoclueMaster::~QGeoPositionInfoSourceGeoclueMaster()
{
    // The last fix outlives the source, for the next one to hand over at
    // once: a request's fix, or updates that were never stopped, would
    // otherwise be lost with it.
    lastFixStore.save(lastFix);
    // While this is still the receiver its report subscriptions name.
    session->setListening(false);
}

void QGeoPositionInfoSourceGeoclueMaster::setUpdateInterval(int msec)
{
    QGeoPositionInfoSource::setUpdateInterval(qMax(msec, minimumUpdateInterval()));
    if (session->canCallProvider())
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
    activity.outageOver();

    // New requirements need a new client; without one they wait for the next.
    if (session->hasClient()) {
        session->setListening(false);
        // A receiver of the error it may tell can delete this source.
        QPointer<QGeoPositionInfoSourceGeoclueMaster> self(this);
        listen();
        if (self && activity.isRunning())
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
    return GeoclueActivity::MinimumUpdateInterval;
}

QGeoPositionInfoSource::Error QGeoPositionInfoSourceGeoclueMaster::error() const
{
    return errors.last();
}

void QGeoPositionInfoSourceGeoclueMaster::startUpdates()
{
    errors.starting();

    if (!activity.start()) {
        qCDebug(lcPositioningGeoclue) << "already running.";
        return;
    }
    qCDebug(lcPositioningGeoclue) << "starting updates";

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
    if (!activity.stop()) {
        qCDebug(lcPositioningGeoclue) << "already stopped.";
        return;
    }
    qCDebug(lcPositioningGeoclue) << "stopping updates";

    storedFixQueued = false;
    firstFixTimer.stop();
    // An application may be ended at any time after this, without destroying us.
    lastFixStore.saveIfChanged(lastFix);
    activity.releaseIfIdle();
}

void QGeoPositionInfoSourceGeoclueMaster::requestUpdate(int timeout)
{
    errors.starting();

    const GeoclueActivity::Request request = activity.request(timeout, minimumUpdateInterval());
    if (request == GeoclueActivity::Request::TooShort)
        errors.reportTimeout();
    else if (request == GeoclueActivity::Request::Waiting)
        qCDebug(lcPositioningGeoclue) << "request timer was active, ignoring startUpdates.";
    if (request != GeoclueActivity::Request::Accepted)
        return;

    // A receiver of the error it may tell can delete this source.
    QPointer<QGeoPositionInfoSourceGeoclueMaster> self(this);
    listen();
    if (!self)
        return;
    activity.wait(timeout ? timeout : DefaultRequestTimeout);

    // Without a provider yet, its announcement asks for the position.
    if (session->canCallProvider())
        requestPosition();
}

void QGeoPositionInfoSourceGeoclueMaster::providerChanged()
{
    // A velocity is the provider's, and so is any question about it.
    forgetVelocity();

    // The master names nobody while no provider is available yet, which is
    // how every start begins: only a wait that lasts is an outage.
    if (!session->canCallProvider()) {
        if (activity.isRunning())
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

// Of one of the shapes subscribed to, and the provider's own.
void QGeoPositionInfoSourceGeoclueMaster::providerReport(const QDBusMessage &message)
{
    if (!activity.isListening())
        return;
    if (message.member() == QLatin1String(GeoclueNames::PositionChangedMember)) {
        if (const auto position = GeoclueReports::position(message))
            positionChanged(*position);
    } else if (const auto velocity = GeoclueReports::velocity(message, session->dialect())) {
        velocityChanged(*velocity);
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
    if (!activity.isListening())
        return;
    qCDebug(lcPositioningGeoclue) << "location switched off";
    forgetVelocity();
    activity.outageToldAnyway();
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
    if (activity.isRunning())
        activity.outageToldAnyway();

    QPointer<QGeoPositionInfoSourceGeoclueMaster> self(this);
    errors.reportTimeout();
    if (self)
        activity.releaseIfIdle();
}

// An error leaves a pending single request to its time-out; an answer that
// comes after the source stopped listening is nobody's.
void QGeoPositionInfoSourceGeoclueMaster::positionAnswered(const QDBusMessage &answer)
{
    if (!activity.isListening())
        return;
    const auto position = GeoclueReports::position(answer);
    if (!position)
        return;
    qCDebug(lcPositioningGeoclue) << "got position update with fields" << position->fields;
    if (position->hasPosition())
        publishFix(*position);
}

// A question lost on the way, or that timed out, is asked again with the
// next fix; a provider without the interface has no velocity to tell, and
// one without a velocity speaks up when it has one.
void QGeoPositionInfoSourceGeoclueMaster::velocityAnswered(const QDBusMessage &answer)
{
    const auto velocity = GeoclueReports::velocity(answer, session->dialect());
    if (velocity) {
        qCDebug(lcPositioningGeoclue) << "got velocity with fields" << velocity->fields;
        storeVelocity(*velocity);
    } else if (answer.type() == QDBusMessage::ErrorMessage && lacksVelocity(answer)) {
        storeVelocity(GeoclueReports::Velocity());
    } else {
        qCDebug(lcPositioningGeoclue) << "velocity not answered" << answer.errorName();
        forgetVelocity();
    }
}

void QGeoPositionInfoSourceGeoclueMaster::positionChanged(const GeoclueReports::Position &position)
{
    qCDebug(lcPositioningGeoclue) << "position changed with fields" << position.fields;

    if (position.hasPosition())
        publishFix(position);
    else if (!session->dialect().isSwitchOffNotice(position.fields, position.timestamp))
        reportPositionFailure();
}

void QGeoPositionInfoSourceGeoclueMaster::velocityChanged(const GeoclueReports::Velocity &velocity)
{
    if (velocity.fields == 0) {
        qCDebug(lcPositioningGeoclue) << "velocity update failed.";
        forgetVelocity();
    } else {
        storeVelocity(velocity);
    }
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

// The session is given back: nothing of its provider stands any more.
void QGeoPositionInfoSourceGeoclueMaster::released()
{
    firstFixTimer.stop();
    forgetVelocity();
}

void QGeoPositionInfoSourceGeoclueMaster::applyUpdateInterval()
{
    const QVariantMap options {{QStringLiteral("UpdateInterval"), updateInterval()}};
    session->tellProvider(GeoclueNames::GeoclueInterface, GeoclueNames::SetOptionsMember, {options});
}

void QGeoPositionInfoSourceGeoclueMaster::requestVelocity()
{
    velocityState = VelocityState::Asked;
    // Only the answer to the latest question counts: one asked again, or
    // cleared, since has a later word standing.
    const int question = ++velocityQuestion;
    session->askProvider(VelocityInterface, GeoclueNames::GetVelocityMember, this,
                         [this, question](const QDBusMessage &answer) {
                             if (question == velocityQuestion)
                                 velocityAnswered(answer);
                         });
}

void QGeoPositionInfoSourceGeoclueMaster::requestPosition()
{
    session->askProvider(PositionInterface, GeoclueNames::GetPositionMember, this,
                         [this](const QDBusMessage &answer) { positionAnswered(answer); });
}

// A start, or a new provider to wait for: no outage is told before the
// first fix is overdue.
void QGeoPositionInfoSourceGeoclueMaster::waitForFirstFix()
{
    if (!firstFixTimer.isActive() && !activity.isOutageTold())
        firstFixTimer.start(qMax(updateInterval(), GeoclueActivity::FirstReportTimeout));
}

void QGeoPositionInfoSourceGeoclueMaster::publishFix(const GeoclueReports::Position &position)
{
    // Any fix answers a pending single request.
    const bool answersRequest = activity.answer();
    firstFixTimer.stop();
    storedFixQueued = false;

    QGeoCoordinate coordinate(position.latitude, position.longitude);
    if (position.fields & GeoclueNames::Altitude)
        coordinate.setAltitude(position.altitude);

    // Filled in place rather than replaced: a new QGeoPositionInfo for each
    // fix costs a private copy and a new attribute map every time.
    lastFix.setCoordinate(coordinate);
    // Geoclue's timestamp is an unsigned count of seconds since the epoch.
    lastFix.setTimestamp(localTime.fromSecsSinceEpoch(quint32(position.timestamp)));
    lastFixDetailed = position.accuracy.level() == GeoclueAccuracy::Detailed;

    // Every attribute is set or cleared: none outlives the fix it came with.
    setOrClear(lastFix, QGeoPositionInfo::HorizontalAccuracy, position.accuracy.horizontalAccuracy());
    setOrClear(lastFix, QGeoPositionInfo::VerticalAccuracy, position.accuracy.verticalAccuracy());
    attachVelocity();
    lastFix.removeAttribute(QGeoPositionInfo::MagneticVariation);

    activity.outageOver();

    QPointer<QGeoPositionInfoSourceGeoclueMaster> self(this);
    emit positionUpdated(lastFix);
    if (!self)
        return;

    qCDebug(lcPositioningGeoclue) << lastFix;

    if (activity.isRunning())
        lastFixStore.fixPublished(lastFix);
    else if (answersRequest)
        lastFixStore.saveIfChanged(lastFix);

    // Read after the emission: a receiver may have started updates or asked again.
    activity.releaseIfIdle();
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
    if (activity.beginOutage())
        errors.reportTimeout();
}

// A report replaces the velocity whole: a field it leaves out has no value.
void QGeoPositionInfoSourceGeoclueMaster::storeVelocity(const GeoclueReports::Velocity &reported)
{
    velocity = reported;
    velocityState = VelocityState::Known;
    ++velocityQuestion;

    qCDebug(lcPositioningGeoclue) << velocity.speed << velocity.direction << velocity.climb;
}

void QGeoPositionInfoSourceGeoclueMaster::forgetVelocity()
{
    velocity = GeoclueReports::Velocity();
    velocityState = VelocityState::Unknown;
    ++velocityQuestion;
}

// The standing velocity goes with every fix. One that was cleared is asked
// for once fixes come again: the provider may not tell it by itself.
void QGeoPositionInfoSourceGeoclueMaster::attachVelocity()
{
    setOrClear(lastFix, QGeoPositionInfo::GroundSpeed, velocity.speed);
    setOrClear(lastFix, QGeoPositionInfo::Direction, velocity.direction);
    setOrClear(lastFix, QGeoPositionInfo::VerticalSpeed, velocity.climb);
    if (velocityState == VelocityState::Unknown && session->canCallProvider())
        requestVelocity();
}
