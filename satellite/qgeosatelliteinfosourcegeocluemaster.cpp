// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "qgeosatelliteinfosourcegeocluemaster.h"

#include "qgeoclueprovider.h"
#include "qgeocluesession.h"
#include "qtpositioningcompat.h"
#include "geocluenames.h"
#include "geocluesatellitelist.h"
#include "geocluesatellitenumbers.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>

#include <utility>

namespace {

const int MinimumUpdateInterval = 1000;  // ms
// A GPS reports its satellites at least once a second: a request that is not
// answered within that is not answered by waiting longer for the same report.
const int DefaultRequestTimeout = 1000;  // ms
// The master names no provider until one has reported itself available: a
// GPS provider does so 0.5 to 1.5 s after it was started. Until the first
// report, only a wait well beyond that is an outage.
const int NoProviderTimeout = 3000;      // ms

using GeoclueNames::SatelliteInterface;
using GeoclueNames::SatelliteChangedMember;
// Only the provider's reports of exactly this shape are subscribed to; a
// sender nobody named may send any. Both are read from the message, so that
// the records are read in the sender's order as they are taken apart.
const char SatelliteChangedSignature[] = "iiiaia(iiii)";
const char *const SatelliteChangedSlot = SLOT(providerSatellitesChanged(QDBusMessage));
const char *const RawSatelliteChangedSlot = SLOT(anySatellitesChanged(QDBusMessage));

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
      session(new QGeoclueSession(this)),
      requestTimer(this),
      updateTimer(this)
{
    // The plugin's own wire types, in place for whoever marshals them as
    // the position source's accuracy is: Qt's are left as they are.
    GeoclueSatelliteNumbers::registerMetaType();
    GeoclueSatelliteList::registerMetaType();
    GeoclueCompat::registerSatelliteMetaTypes();

    session->setRequirements(GeoclueNames::DetailedAccuracy, GeoclueNames::GpsResource);
    session->addReport(SatelliteInterface, SatelliteChangedMember, SatelliteChangedSignature, this,
                       SatelliteChangedSlot);
    connect(session, &QGeoclueSession::providerChanged, this, &QGeoSatelliteInfoSourceGeoclueMaster::providerChanged);
    connect(session, &QGeoclueSession::attached, this, &QGeoSatelliteInfoSourceGeoclueMaster::providerAttached);
    // Kept until the owner was known: the provider's.
    connect(session, &QGeoclueSession::heldReport, this, [this](const QDBusMessage &message) {
        readSatellites(message.arguments(), session->dialect());
    });
    connect(session, &QGeoclueSession::detached, this, &QGeoSatelliteInfoSourceGeoclueMaster::providerLost);
    connect(session, &QGeoclueSession::failed, this, &QGeoSatelliteInfoSourceGeoclueMaster::clientFailed);
    connect(session, &QGeoclueSession::switchedOff, this, &QGeoSatelliteInfoSourceGeoclueMaster::locationSwitchedOff);
    connect(session, &QGeoclueSession::fixLost, this, [this] {
        // Before the first report the provider is still starting.
        if (haveReports)
            reportOutage();
    });

    // A request's time-out is the caller's: it must not end early.
    requestTimer.setObjectName(QStringLiteral("requestTimer"));
    requestTimer.setSingleShot(true);
    requestTimer.setTimerType(Qt::PreciseTimer);
    connect(&requestTimer, &QTimer::timeout, this, &QGeoSatelliteInfoSourceGeoclueMaster::requestUpdateTimeout);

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
    return errors.last();
}

void QGeoSatelliteInfoSourceGeoclueMaster::startUpdates()
{
    errors.starting();

    if (updatesRunning)
        return;

    updatesRunning = true;
    outageReported = false;
    haveReports = false;

    session->setListening(true);
    restartUpdateTimer();
}

void QGeoSatelliteInfoSourceGeoclueMaster::stopUpdates()
{
    if (!updatesRunning)
        return;

    updatesRunning = false;
    updateTimer.stop();

    // A pending single request keeps provider and client until it ends.
    releaseWhenIdle();
}

void QGeoSatelliteInfoSourceGeoclueMaster::requestUpdate(int timeout)
{
    errors.starting();

    if (timeout != 0 && timeout < minimumUpdateInterval()) {
        errors.reportTimeout();
        return;
    }

    if (requestTimer.isActive())
        return;

    session->setListening(true);
    requestTimer.start(timeout ? timeout : DefaultRequestTimeout);

    // Without a provider yet, the one attached next is asked; meanwhile any
    // report that arrives answers the request.
    if (session->state() == QGeoclueSession::State::Attached)
        requestSatellites();
}

void QGeoSatelliteInfoSourceGeoclueMaster::providerChanged()
{
    if (session->provider()) {
        if (busWideSubscription)
            subscribeBusWide(false);
        return;
    }

    // No provider named: listen to every sender instead.
    if (!busWideSubscription) {
        subscribeBusWide(true);
        return;
    }

    errors.report(AccessError);
}

void QGeoSatelliteInfoSourceGeoclueMaster::providerAttached()
{
    if (requestTimer.isActive())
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
    if (!isListening())
        return;
    updateTimer.stop();
    outageReported = true;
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
        releaseWhenIdle();
}

void QGeoSatelliteInfoSourceGeoclueMaster::updateTimeout()
{
    reportOutage();
}

void QGeoSatelliteInfoSourceGeoclueMaster::getSatelliteFinished(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    // An error leaves a pending request to its time-out; the answer of a
    // provider given up since is nobody's.
    if (watcher->isError() || !session->isCurrentAnswer(watcher))
        return;
    readSatellites(watcher->reply().arguments(), session->dialect(), SatelliteAnswer::Requested);
}

// Only the process that holds our reference speaks for the provider.
void QGeoSatelliteInfoSourceGeoclueMaster::providerSatellitesChanged(const QDBusMessage &message)
{
    if (session->admitReport(message))
        readSatellites(message.arguments(), session->dialect());
}

void QGeoSatelliteInfoSourceGeoclueMaster::anySatellitesChanged(const QDBusMessage &message)
{
    readSatellites(message.arguments(), session->dialectOf(message));
}

// A report's or an answer's values, whatever their shape: without int32s
// for its time and counts it is no report at all, and a list of another
// shape holds nothing. The time is not read: providers send 0, or garbage.
void QGeoSatelliteInfoSourceGeoclueMaster::readSatellites(const QVariantList &arguments,
                                                          const GeoclueDialect &dialect, SatelliteAnswer answer)
{
    const auto isInt32 = [&arguments](int i) { return arguments.at(i).userType() == QMetaType::Int; };
    if (arguments.size() != 5 || !isInt32(0) || !isInt32(1) || !isInt32(2))
        return;
    const int satellitesUsed = arguments.at(1).toInt();
    const int satellitesVisible = arguments.at(2).toInt();
    QList<QGeoSatelliteInfo> satellites =
        GeoclueSatelliteList::read(arguments.at(4).value<QDBusArgument>(), dialect.recordOrder).satellites();
    // Counts without their records answer nothing: the next report will.
    if (answer == SatelliteAnswer::Requested && satellites.isEmpty() && satellitesVisible > 0)
        return;
    publishSatellites(satellitesUsed, satellitesVisible, marshalledList<GeoclueSatelliteNumbers>(arguments.at(3)).numbers(),
                      std::move(satellites));
}

bool QGeoSatelliteInfoSourceGeoclueMaster::isListening() const
{
    return updatesRunning || requestTimer.isActive();
}

// To the process that holds the reference. A provider whose answer would
// be none, or no lists, is not asked: its next report answers.
void QGeoSatelliteInfoSourceGeoclueMaster::requestSatellites()
{
    if (!session->dialect().answersSatelliteRequest)
        return;
    auto *watcher = session->askProvider(SatelliteInterface, GeoclueNames::GetSatelliteMember);
    connect(watcher, &QDBusPendingCallWatcher::finished,
            this, &QGeoSatelliteInfoSourceGeoclueMaster::getSatelliteFinished);
}

// Provider, client and subscription are kept while updates run or a single
// request waits; after that nothing more reaches the source.
void QGeoSatelliteInfoSourceGeoclueMaster::releaseWhenIdle()
{
    if (isListening())
        return;
    if (busWideSubscription)
        subscribeBusWide(false);
    session->setListening(false);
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
    updateTimer.start(haveReports ? onTime : qMax(onTime, NoProviderTimeout));
}

void QGeoSatelliteInfoSourceGeoclueMaster::publishSatellites(int satellitesUsed, int satellitesVisible,
                                                             const QList<int> &usedPrn,
                                                             QList<QGeoSatelliteInfo> satInfos)
{
    // Nothing is published for an activity that has ended.
    const bool answersRequest = requestTimer.isActive();
    if (!answersRequest && !updatesRunning)
        return;

    // In use: the records whose number the provider lists, in record order;
    // a set keeps the cost linear in the size of the report.
    const QSet<int> used(usedPrn.cbegin(), usedPrn.cend());
    QList<QGeoSatelliteInfo> inUse;
    // Read only: the reader keeps a copy of the list for its next report.
    for (const QGeoSatelliteInfo &satellite : std::as_const(satInfos)) {
        if (used.contains(satellite.satelliteIdentifier()))
            inUse.append(satellite);
    }

    if (satInfos.size() != satellitesVisible) {
        qWarning("QGeoSatelliteInfoSourceGeoclueMaster number of in view QGeoSatelliteInfos (%d) does not match "
                 "expected number of in view satellites (%d).", int(satInfos.size()), satellitesVisible);
    }
    if (inUse.size() != satellitesUsed) {
        qWarning("QGeoSatelliteInfoSourceGeoclueMaster number of in use QGeoSatelliteInfos (%d) does not match "
                 "expected number of in use satellites (%d).", int(inUse.size()), satellitesUsed);
    }

    requestTimer.stop();
    outageReported = false;
    haveReports = true;
    if (updatesRunning)
        restartUpdateTimer();

    satellitesInView = std::move(satInfos);
    satellitesInUse = std::move(inUse);

    QPointer<QGeoSatelliteInfoSourceGeoclueMaster> self(this);
    emit satellitesInViewUpdated(satellitesInView);
    // A request's answer is both lists; updates stopped in between end here.
    if (!self || (!answersRequest && !updatesRunning))
        return;
    emit satellitesInUseUpdated(satellitesInUse);
    if (self)
        releaseWhenIdle();
}

// Both lists, emptied, once for each spell without reports while updates run.
void QGeoSatelliteInfoSourceGeoclueMaster::reportOutage()
{
    if (!updatesRunning || outageReported)
        return;
    outageReported = true;
    satellitesInView.clear();
    satellitesInUse.clear();

    QPointer<QGeoSatelliteInfoSourceGeoclueMaster> self(this);
    emit satellitesInViewUpdated(satellitesInView);
    if (self && updatesRunning)
        emit satellitesInUseUpdated(satellitesInUse);
}
