// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "qgeocluesession.h"

#include "geocluelogging.h"
#include "geocluenames.h"
#include "qgeocluemaster.h"
#include "qgeoclueprovider.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QPointer>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

#include <utility>

namespace {
const int MaxHeldReports = 16;  // of each sender
const char StatusChangedSignature[] = "i";
const char *const StatusChangedSlot = SLOT(statusChanged(qint32,QDBusMessage));
}

QGeoclueSession::QGeoclueSession(QObject *parent)
    : QObject(parent),
      master(new QGeoclueMaster(this))
{
    connect(master, &QGeoclueMaster::positionProviderChanged, this, &QGeoclueSession::positionProviderChanged);
    connect(master, &QGeoclueMaster::clientFailed, this, &QGeoclueSession::clientFailed);
    connect(master, &QGeoclueMaster::clientEnded, this, &QGeoclueSession::clientEnded);
    // The provider's own word on whether it can give positions.
    addReport(GeoclueNames::GeoclueInterface, GeoclueNames::StatusChangedMember, StatusChangedSignature, this,
              StatusChangedSlot);
}

QGeoclueSession::~QGeoclueSession()
{
    // The provider's reference first, then the client's: the order the
    // master took them in.
    dropProvider();
    master->closeClient();
}

bool QGeoclueSession::hasClient() const
{
    return master->hasClient();
}

bool QGeoclueSession::isFromProvider(const QDBusMessage &message) const
{
    return currentProvider && currentProvider->isFrom(message);
}

GeoclueDialect QGeoclueSession::dialectOf(const QDBusMessage &report) const
{
    if (currentProvider)
        return currentDialect;
    // A provider's path is its service name, written as a path.
    const QString path = report.path();
    const QString prefix = QLatin1String(GeoclueNames::ProviderPathPrefix);
    if (!path.startsWith(prefix))
        return currentDialect;
    const QString service = QLatin1String(GeoclueNames::ProviderServicePrefix) + path.mid(prefix.size());
    return GeoclueDialect::of(service, path == namedPath ? namedDescription : QString());
}

QDBusPendingCallWatcher *QGeoclueSession::askProvider(const char *interface, const char *member,
                                                     const QVariantList &arguments)
{
    Q_ASSERT(currentProvider);
    // A child of the provider: dropping it drops the answer.
    return new QDBusPendingCallWatcher(currentProvider->call(interface, member, arguments), currentProvider);
}

bool QGeoclueSession::isCurrentAnswer(const QDBusPendingCallWatcher *watcher) const
{
    return currentProvider && watcher->parent() == currentProvider;
}

bool QGeoclueSession::admitReport(const QDBusMessage &message)
{
    if (currentState == State::TakingReference) {
        // One round trip's worth for each sender: a provider sends few
        // reports in it, and others on its path can neither crowd memory
        // nor push the owner's reports out.
        const QString sender = message.service();
        int fromSender = 0;
        int oldest = -1;
        for (int i = 0; i < heldReports.size(); ++i) {
            if (heldReports.at(i).service() != sender)
                continue;
            if (oldest < 0)
                oldest = i;
            ++fromSender;
        }
        if (fromSender == MaxHeldReports)
            heldReports.remove(oldest);
        heldReports.append(message);
        return false;
    }
    return isFromProvider(message);
}

void QGeoclueSession::setRequirements(int accuracyLevel, int allowedResources)
{
    requestedAccuracyLevel = accuracyLevel;
    requestedResources = allowedResources;
}

void QGeoclueSession::addReport(const char *interface, const char *member, const char *signature,
                                QObject *receiver, const char *slot)
{
    reports.append({interface, member, signature, receiver, slot});
}

void QGeoclueSession::setListening(bool listening)
{
    if (!listening) {
        dropProvider();
        master->closeClient();
        setState(State::Idle);
        return;
    }
    if (master->hasClient())
        return;
    // A failure is told by failed() once its answer is in.
    master->openClient(requestedAccuracyLevel, requestedResources);
    if (currentState == State::Idle)
        setState(State::Opening);
}

void QGeoclueSession::positionProviderChanged(const QString &name, const QString &description,
                                              const QString &service, const QString &path)
{
    dropProvider();
    currentDialect = GeoclueDialect::of(service, description);
    if (!service.isEmpty() && !path.isEmpty()) {
        namedPath = path;
        namedDescription = description;
    }

    // The master names nobody while no provider is available yet, which is
    // how every start begins.
    if (service.isEmpty() || path.isEmpty()) {
        qCDebug(lcPositioningGeoclue) << "no position provider";
        setState(State::WaitingForProvider);
        emit providerChanged();
        return;
    }

    qCDebug(lcPositioningGeoclue) << "position provider changed to" << name << "dialect" << currentDialect.name;
    currentProvider = new QGeoclueProvider(service, path, this);
    connect(currentProvider, &QGeoclueProvider::resolved, this, &QGeoclueSession::providerResolved);
    connect(currentProvider, &QGeoclueProvider::lost, this, &QGeoclueSession::providerLost);

    // Signals first: what the provider sends once it holds our reference is ours.
    connectReports(true);
    currentProvider->addReference();
    setState(State::TakingReference);
    const QPointer<QGeoclueProvider> named(currentProvider);
    emit providerChanged();
    // Behind the sources' own first questions, unless a receiver has given
    // the provider up in the meantime.
    if (named && named == currentProvider)
        askStatus();
}

void QGeoclueSession::providerResolved()
{
    setState(State::Attached);
    const QVector<QDBusMessage> held = std::exchange(heldReports, {});
    const QPointer<QGeoclueSession> self(this);
    for (const QDBusMessage &message : held) {
        if (!isFromProvider(message))
            continue;
        if (message.member() == QLatin1String(GeoclueNames::StatusChangedMember))
            statusChanged(message.arguments().constFirst().toInt(), message);
        else
            emit heldReport(message);
        // A receiver may have stopped listening, or replaced the provider.
        if (!self || currentState != State::Attached)
            return;
    }
    emit attached();
}

void QGeoclueSession::providerLost()
{
    qCDebug(lcPositioningGeoclue) << "position provider lost";

    // Nothing is sent to a process that has gone; the master names the
    // next. Later, as the provider is telling of its loss right now.
    QGeoclueProvider *lost = takeProvider();
    lost->disconnect(this);
    lost->deleteLater();
    setState(master->hasClient() ? State::WaitingForProvider : State::Idle);
    emit detached();
}

void QGeoclueSession::clientFailed()
{
    clientEnded();
    emit failed();
}

// A provider still held serves on: its reports are as good as before.
void QGeoclueSession::clientEnded()
{
    if (!currentProvider)
        setState(State::Idle);
}

void QGeoclueSession::connectReports(bool connected)
{
    const auto subscribe = connected ? &QGeoclueProvider::connectSignal : &QGeoclueProvider::disconnectSignal;
    for (const Report &report : std::as_const(reports))
        (currentProvider->*subscribe)(report.interface, report.member, report.signature, report.receiver,
                                      report.slot);
}

// The provider, with nothing of it reaching the source any more.
QGeoclueProvider *QGeoclueSession::takeProvider()
{
    heldReports.clear();
    currentStatus = -1;
    if (currentProvider)
        connectReports(false);
    return std::exchange(currentProvider, nullptr);
}

void QGeoclueSession::dropProvider()
{
    // Gives the reference back.
    delete takeProvider();
}

void QGeoclueSession::askStatus()
{
    QDBusPendingCallWatcher *question = askProvider(GeoclueNames::GeoclueInterface, GeoclueNames::GetStatusMember);
    connect(question, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answer) {
        answer->deleteLater();
        const QDBusPendingReply<qint32> reply = *answer;
        // A word of the provider's own that came first is newer.
        if (reply.isError() || !isCurrentAnswer(answer) || currentStatus != -1)
            return;
        setProviderStatus(reply.value());
    });
}

void QGeoclueSession::statusChanged(qint32 status, const QDBusMessage &message)
{
    if (admitReport(message))
        setProviderStatus(status);
}

void QGeoclueSession::setProviderStatus(int status)
{
    if (status == currentStatus)
        return;
    qCDebug(lcPositioningGeoclue) << "provider status" << status;
    currentStatus = status;
    switch (status) {
    case GeoclueNames::UnavailableStatus:
        emit switchedOff();
        break;
    case GeoclueNames::AcquiringStatus:
    case GeoclueNames::ErrorStatus:
        emit fixLost();
        break;
    default:
        break;
    }
}

void QGeoclueSession::setState(State state)
{
    if (state == currentState)
        return;
    const QMetaEnum states = QMetaEnum::fromType<State>();
    qCDebug(lcPositioningGeoclue, "session state %s to %s", states.valueToKey(int(currentState)),
            states.valueToKey(int(state)));
    currentState = state;
}
