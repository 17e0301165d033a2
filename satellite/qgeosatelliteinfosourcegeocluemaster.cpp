// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "qgeosatelliteinfosourcegeocluemaster.h"

#include "geocluenames.h"
#include "geocluereports.h"
#include "geocluesatellitelist.h"
#include "geocluesatellitenumbers.h"
#include "geocluesession.h"
#include "qtpositioningcompat.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <utility>

namespace {

// A GPS reports its satellites at least once a second: a request that is not
// answered within that is not answered by waiting longer for the same report.
const int DefaultRequestTimeout = 1000;  // ms

using GeoclueNames::SatelliteInterface;
using GeoclueNames::SatelliteChangedMember;
// Only the provider's reports of exactly its shape are subscribed to; a
// sender nobody named may send any.
const char *const RawSatelliteChangedSlot = SLOT(anySatellitesChanged(QDBusMessage));

} // namespace

QGeoSatelliteInfoSourceGeoclueMaster::QGeoSatelliteInfoSourceGeoclueMaster(QObject *parent)
    : QGeoSatelliteInfoSource(parent),
      session(new GeoclueSession(this)),
      activity(this, session, [this] { released(); }),
      updateTimer(this)
{
    // The plugin's own wire types, in place for whoever marshals them as
    // the position source's accuracy is: Qt's are left as they are.
    GeoclueSatelliteNumbers::registerMetaType();
    GeoclueSatelliteList::registerMetaType();
    GeoclueCompat::registerSatelliteMetaTypes();

    session->setRequirements(GeoclueNames::DetailedAccuracy, GeoclueNames::GpsResource);
    session->subscribe(SatelliteInterface, SatelliteChangedMember, GeoclueReports::SatellitesSignature);
    connect(session, &GeoclueSession::providerChanged, this, &QGeoSatelliteInfoSourceGeoclueMaster::providerChanged);
    connect(session, &GeoclueSession::attached, this, &QGeoSatelliteInfoSourceGeoclueMaster::providerAttached);
    connect(session, &GeoclueSession::report, this, [this](const QDBusMessage &message) {
        readSatellites(message, session->dialect());
    });
    connect(session, &GeoclueSession::detached, this, &QGeoSatelliteInfoSourceGeoclueMaster::providerLost);
    connect(session, &GeoclueSession::failed, this, &QGeoSatelliteInfoSourceGeoclueMaster::clientFailed);
    connect(session, &GeoclueSession::switchedOff, this, &QGeoSatelliteInfoSourceGeoclueMaster::locationSwitchedOff);
    connect(session, &GeoclueSession::fixLost, this, [this] {
        // Before the first report the provider is still starting.
        if (haveReports)
            reportOutage();
    });

    connect(&activity.requestTimeout(), &QTimer::timeout, this,
            &QGeoSatelliteInfoSourceGeoclueMaster::requestUpdateTimeout);

    updateTimer.setObjectName(QStringLiteral("updateTimer"));
    updateTimer.setSingleShot(true);
    updateTimer.setTimerType(Qt::PreciseTimer);
    connect(&updateTimer, &QTimer::timeout, this, &QGeoSatelliteInfoSourceGeoclueMaster::updateTimeout);
}

QGeoSatelliteInfoSourceGeoclueMaster::~QGeoSatelliteInfoSourceGeoclueMaster()
{
    // While this is still the receiver its subscriptions name.
    if (busWideSubscription)
        subscribeBusWide(false);
    session->setListening(false);
}

void QGeoSatelliteInfoSourceGeoclueMaster::setUpdateInterval(int msec)
{
    if (msec != 0 && msec < minimumUpdateInterval())
        msec = minimumUpdateInterval();
    QGeoSatelliteInfoSource::setUpdateInterval(msec);
}

int QGeoSatelliteInfoSourceGeoclueMaster::minimumUpdateInterval() const
{
    return GeoclueActivity::MinimumUpdateInterval;
}

QGeoSatelliteInfoSource::Error QGeoSatelliteInfoSourceGeoclueMaster::error() const
{
    return errors.last();
}

void QGeoSatelliteInfoSourceGeoclueMaster::startUpdates()
{
    errors.starting();

    if (!activity.start())
        return;
    haveReports = false;

    session->setListening(true);
    restartUpdateTimer();
}

void QGeoSatelliteInfoSourceGeoclueMaster::stopUpdates()
{
    if (!activity.stop())
        return;
    updateTimer.stop();
    activity.releaseIfIdle();
}

void QGeoSatelliteInfoSourceGeoclueMaster::requestUpdate(int timeout)
{
    errors.starting();

    const GeoclueActivity::Request request = activity.request(timeout, minimumUpdateInterval());
    if (request == GeoclueActivity::Request::TooShort)
        errors.reportTimeout();
    if (request != GeoclueActivity::Request::Accepted)
        return;

    session->setListening(true);
    activity.wait(timeout ? timeout : DefaultRequestTimeout);

    // Asked once the reference is held, unlike a position, which is asked
    // for right behind it: the reports kept until then are told first, and
    // one of them answers the request without a question; a GPS reports its
    // satellites every second anyway. Meanwhile any report that arrives
    // answers the request.
    if (session->state() == GeoclueSession::State::Attached)
        requestSatellites();
}

void QGeoSatelliteInfoSourceGeoclueMaster::providerChanged()
{
    if (session->canCallProvider()) {
        if (busWideSubscription)
            subscribeBusWide(false);
        return;
    }

    // No provider named: listen to every sender instead.
    if (!busWideSubscription) {
        subscribeBusWide(true);
        return;
    }

    // None named again, with no provider in between: the master's first
    // "none" is how every start begins, but a second says that it has no
    // provider to give for this client's requirements. To the application,
    // satellites are refused to it.
    errors.report(AccessError);
}

void QGeoSatelliteInfoSourceGeoclueMaster::providerAttached()
{
    if (activity.isRequestWaiting())
        requestSatellites();
}

void QGeoSatelliteInfoSourceGeoclueMaster::providerLost()
{
    reportOutage();
}

// The user switched location off. Told once, and it stands for the outage
// as well: updates resume by themselves with the provider's next report.
void QGeoSatelliteInfoSourceGeoclueMaster::locationSwitchedOff()
{
    if (!activity.isListening())
        return;
    updateTimer.stop();
    activity.outageToldAnyway();
    errors.report(ClosedError);
}

void QGeoSatelliteInfoSourceGeoclueMaster::clientFailed()
{
    // No report is coming: the error is the whole story.
    updateTimer.stop();
    errors.report(UnknownSourceError);
}

void QGeoSatelliteInfoSourceGeoclueMaster::requestUpdateTimeout()
{
    QPointer<QGeoSatelliteInfoSourceGeoclueMaster> self(this);
    errors.reportTimeout();
    if (self)
        activity.releaseIfIdle();
}

void QGeoSatelliteInfoSourceGeoclueMaster::updateTimeout()
{
    reportOutage();
}

void QGeoSatelliteInfoSourceGeoclueMaster::anySatellitesChanged(const QDBusMessage &message)
{
    readSatellites(message, session->dialectOf(message));
}

void QGeoSatelliteInfoSourceGeoclueMaster::readSatellites(const QDBusMessage &message, const GeoclueDialect &dialect,
                                                          SatelliteAnswer answer)
{
    auto satellites = GeoclueReports::satellites(message, dialect);
    if (!satellites)
        return;
    // Counts without their records answer nothing: the next report will.
    if (answer == SatelliteAnswer::Requested && satellites->inView.isEmpty() && satellites->visible > 0)
        return;
    publishSatellites(std::move(*satellites));
}

// To the process that holds the reference. A provider whose answer would
// be none, or no lists, is not asked: its next report answers.
void QGeoSatelliteInfoSourceGeoclueMaster::requestSatellites()
{
    if (!session->dialect().answersSatelliteRequest)
        return;
    // An error leaves a pending request to its time-out.
    session->askProvider(SatelliteInterface, GeoclueNames::GetSatelliteMember, this,
                         [this](const QDBusMessage &answer) {
                             if (answer.type() == QDBusMessage::ReplyMessage)
                                 readSatellites(answer, session->dialect(), SatelliteAnswer::Requested);
                         });
}

// Nothing more reaches the source once its session is given back.
void QGeoSatelliteInfoSourceGeoclueMaster::released()
{
    if (busWideSubscription)
        subscribeBusWide(false);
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

// A report half an interval late is still on time: a GPS that reports once
// a second does so a few milliseconds apart from one report to the next.
// Until the first report, the provider may still be starting.
void QGeoSatelliteInfoSourceGeoclueMaster::restartUpdateTimer()
{
    const int interval = qMax(updateInterval(), minimumUpdateInterval());
    const int onTime = interval + interval / 2;
    updateTimer.start(haveReports ? onTime : qMax(onTime, GeoclueActivity::FirstReportTimeout));
}

void QGeoSatelliteInfoSourceGeoclueMaster::publishSatellites(GeoclueReports::Satellites report)
{
    // Nothing is published for an activity that has ended.
    const bool answersRequest = activity.isRequestWaiting();
    if (!answersRequest && !activity.isRunning())
        return;

    // In use: the records whose number the provider lists, in record order;
    // a set keeps the cost linear in the size of the report.
    const QSet<int> used(report.usedNumbers.cbegin(), report.usedNumbers.cend());
    QList<QGeoSatelliteInfo> inUse;
    // Read only: the reader keeps a copy of the list for its next report.
    for (const QGeoSatelliteInfo &satellite : std::as_const(report.inView)) {
        if (used.contains(satellite.satelliteIdentifier()))
            inUse.append(satellite);
    }

    if (report.inView.size() != report.visible) {
        qWarning("QGeoSatelliteInfoSourceGeoclueMaster number of in view QGeoSatelliteInfos (%d) does not match "
                 "expected number of in view satellites (%d).", int(report.inView.size()), report.visible);
    }
    if (inUse.size() != report.used) {
        qWarning("QGeoSatelliteInfoSourceGeoclueMaster number of in use QGeoSatelliteInfos (%d) does not match "
                 "expected number of in use satellites (%d).", int(inUse.size()), report.used);
    }

    activity.answer();
    activity.outageOver();
    haveReports = true;
    if (activity.isRunning())
        restartUpdateTimer();

    satellitesInView = std::move(report.inView);
    satellitesInUse = std::move(inUse);

    QPointer<QGeoSatelliteInfoSourceGeoclueMaster> self(this);
    emit satellitesInViewUpdated(satellitesInView);
    // A request's answer is both lists; updates stopped in between end here.
    if (!self || (!answersRequest && !activity.isRunning()))
        return;
    emit satellitesInUseUpdated(satellitesInUse);
    if (self)
        activity.releaseIfIdle();
}

// Both lists, emptied, once for each spell without reports while updates run.
void QGeoSatelliteInfoSourceGeoclueMaster::reportOutage()
{
    if (!activity.beginOutage())
        return;
    satellitesInView.clear();
    satellitesInUse.clear();

    QPointer<QGeoSatelliteInfoSourceGeoclueMaster> self(this);
    emit satellitesInViewUpdated(satellitesInView);
    if (self && activity.isRunning())
        emit satellitesInUseUpdated(satellitesInUse);
}
