// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "qgeocluesession.h"

#include "geocluelogging.h"
#include "qgeocluemaster.h"
#include "qgeoclueprovider.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QPointer>
#include <QtDBus/QDBusPendingCallWatcher>

#include <utility>

namespace {
const int MaxHeldReports = 16;
}

QGeoclueSession::QGeoclueSession(QObject *parent)
    : QObject(parent),
      master(new QGeoclueMaster(this))
{
    connect(master, &QGeoclueMaster::positionProviderChanged, this, &QGeoclueSession::positionProviderChanged);
    connect(master, &QGeoclueMaster::clientFailed, this, &QGeoclueSession::clientFailed);
    connect(master, &QGeoclueMaster::clientEnded, this, &QGeoclueSession::clientEnded);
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
        // One round trip's worth: a provider sends few reports in it, and
        // others on its path must not crowd memory.
        if (heldReports.size() == MaxHeldReports)
            heldReports.removeFirst();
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
    Q_UNUSED(description);

    dropProvider();

    // The master names nobody while no provider is available yet, which is
    // how every start begins.
    if (service.isEmpty() || path.isEmpty()) {
        qCDebug(lcPositioningGeoclue) << "no position provider";
        setState(State::WaitingForProvider);
        emit providerChanged();
        return;
    }

    qCDebug(lcPositioningGeoclue) << "position provider changed to" << name;
    currentProvider = new QGeoclueProvider(service, path, this);
    connect(currentProvider, &QGeoclueProvider::resolved, this, &QGeoclueSession::providerResolved);
    connect(currentProvider, &QGeoclueProvider::lost, this, &QGeoclueSession::providerLost);

    // Signals first: what the provider sends once it holds our reference is ours.
    connectReports(true);
    currentProvider->addReference();
    setState(State::TakingReference);
    emit providerChanged();
}

void QGeoclueSession::providerResolved()
{
    setState(State::Attached);
    const QVector<QDBusMessage> held = std::exchange(heldReports, {});
    const QPointer<QGeoclueSession> self(this);
    for (const QDBusMessage &message : held) {
        if (!isFromProvider(message))
            continue;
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
    if (currentProvider)
        connectReports(false);
    return std::exchange(currentProvider, nullptr);
}

void QGeoclueSession::dropProvider()
{
    // Gives the reference back.
    delete takeProvider();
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
