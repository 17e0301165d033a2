// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geocluesession.h"

#include "geocluelogging.h"
#include "geocluenames.h"
#include "qgeocluemaster.h"
#include "geoclueproviderreference.h"

#include <QtCore/QPointer>
#include <QtDBus/QDBusPendingCallWatcher>

#include <utility>

namespace {
const int MaxHeldReports = 16;  // of each sender
const char StatusChangedSignature[] = "i";
const char *const ProviderSignalSlot = SLOT(providerSignal(QDBusMessage));
}

GeoclueSession::GeoclueSession(QObject *parent)
    : QObject(parent),
      master(new QGeoclueMaster(this))
{
    connect(master, &QGeoclueMaster::positionProviderChanged, this, &GeoclueSession::positionProviderChanged);
    connect(master, &QGeoclueMaster::clientFailed, this, &GeoclueSession::clientFailed);
    connect(master, &QGeoclueMaster::clientEnded, this, &GeoclueSession::clientEnded);
    // The provider's own word on whether it can give positions.
    subscribe(GeoclueNames::GeoclueInterface, GeoclueNames::StatusChangedMember, StatusChangedSignature);
}

GeoclueSession::~GeoclueSession()
{
    // The provider's reference first, then the client's: the order the
    // master took them in.
    dropProvider();
    master->closeClient();
}

bool GeoclueSession::hasClient() const
{
    return master->hasClient();
}

QString GeoclueSession::providerService() const
{
    return currentProvider ? currentProvider->service() : QString();
}

QString GeoclueSession::providerOwner() const
{
    return currentProvider ? currentProvider->owner() : QString();
}

GeoclueDialect GeoclueSession::dialectOf(const QDBusMessage &report) const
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

void GeoclueSession::askProvider(const char *interface, const char *member, QObject *context, Answer answered,
                                 const QVariantList &arguments)
{
    Q_ASSERT(canCallProvider());
    // A child of the provider's reference: dropping it drops the answer.
    auto *question = new QDBusPendingCallWatcher(currentProvider->call(interface, member, arguments),
                                                 currentProvider);
    connect(question, &QDBusPendingCallWatcher::finished, context,
            [this, answered = std::move(answered)](QDBusPendingCallWatcher *watcher) {
                watcher->deleteLater();
                // Lost since, and about to be deleted with its questions.
                if (currentProvider && watcher->parent() == currentProvider)
                    answered(watcher->reply());
            });
}

void GeoclueSession::tellProvider(const char *interface, const char *member, const QVariantList &arguments)
{
    Q_ASSERT(canCallProvider());
    currentProvider->call(interface, member, arguments);
}

void GeoclueSession::setRequirements(int accuracyLevel, int allowedResources)
{
    requestedAccuracyLevel = accuracyLevel;
    requestedResources = allowedResources;
}

void GeoclueSession::subscribe(const char *interface, const char *member, const char *signature)
{
    subscriptions.append({interface, member, signature});
}

void GeoclueSession::setListening(bool listening)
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

void GeoclueSession::positionProviderChanged(const QString &name, const QString &description,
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
    currentProvider = new GeoclueProviderReference(service, path, this);
    connect(currentProvider, &GeoclueProviderReference::resolved, this, &GeoclueSession::providerResolved);
    connect(currentProvider, &GeoclueProviderReference::lost, this, &GeoclueSession::providerLost);

    // Signals first: what the provider sends once it holds our reference is ours.
    connectSubscriptions(true);
    currentProvider->addReference();
    setState(State::TakingReference);
    const QPointer<GeoclueProviderReference> named(currentProvider);
    emit providerChanged();
    // Behind the sources' own first questions, unless a receiver has given
    // the provider up in the meantime.
    if (named && named == currentProvider)
        askStatus();
}

void GeoclueSession::providerResolved()
{
    setState(State::Attached);
    const QVector<QDBusMessage> held = std::exchange(heldReports, {});
    const QPointer<GeoclueSession> self(this);
    for (const QDBusMessage &message : held) {
        admit(message);
        // A receiver may have stopped listening, or replaced the provider.
        if (!self || currentState != State::Attached)
            return;
    }
    emit attached();
}

void GeoclueSession::providerLost()
{
    qCDebug(lcPositioningGeoclue) << "position provider lost";

    // Nothing is sent to a process that has gone; the master names the
    // next. Deleted later: the reference is telling of its loss right now.
    GeoclueProviderReference *lost = takeProvider();
    lost->disconnect(this);
    lost->deleteLater();
    setState(master->hasClient() ? State::WaitingForProvider : State::Idle);
    emit detached();
}

void GeoclueSession::clientFailed()
{
    clientEnded();
    emit failed();
}

// A provider still held serves on: its reports are as good as before.
void GeoclueSession::clientEnded()
{
    if (!currentProvider)
        setState(State::Idle);
}

void GeoclueSession::connectSubscriptions(bool connected)
{
    const auto connectSignal =
        connected ? &GeoclueProviderReference::connectSignal : &GeoclueProviderReference::disconnectSignal;
    for (const Subscription &subscription : std::as_const(subscriptions))
        (currentProvider->*connectSignal)(subscription.interface, subscription.member, subscription.signature,
                                          this, ProviderSignalSlot);
}

void GeoclueSession::providerSignal(const QDBusMessage &message)
{
    // Until the provider's owner is known nobody can tell whose a signal
    // is: QtDBus may hand one over before the bus's answer naming the owner.
    if (currentState == State::TakingReference)
        hold(message);
    else
        admit(message);
}

// One round trip's worth for each sender: a provider sends few reports in
// it, and others on its path can neither crowd memory nor push the owner's
// reports out.
void GeoclueSession::hold(const QDBusMessage &message)
{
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
}

// Only the process that holds the reference speaks for the provider.
void GeoclueSession::admit(const QDBusMessage &message)
{
    if (!currentProvider || !currentProvider->isFrom(message))
        return;
    if (message.member() == QLatin1String(GeoclueNames::StatusChangedMember))
        setProviderStatus(message.arguments().constFirst().toInt());
    else
        emit report(message);
}

// The provider, with nothing of it reaching the source any more.
GeoclueProviderReference *GeoclueSession::takeProvider()
{
    heldReports.clear();
    currentStatus = -1;
    if (currentProvider)
        connectSubscriptions(false);
    return std::exchange(currentProvider, nullptr);
}

void GeoclueSession::dropProvider()
{
    // Gives the reference back.
    delete takeProvider();
}

void GeoclueSession::askStatus()
{
    askProvider(GeoclueNames::GeoclueInterface, GeoclueNames::GetStatusMember, this,
                [this](const QDBusMessage &answer) {
                    // A word of the provider's own that came first is newer.
                    if (answer.type() != QDBusMessage::ReplyMessage || answer.signature() != QLatin1String("i")
                        || currentStatus != -1)
                        return;
                    setProviderStatus(answer.arguments().constFirst().toInt());
                });
}

void GeoclueSession::setProviderStatus(int status)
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

void GeoclueSession::setState(State state)
{
    if (state == currentState)
        return;
    logStateChange("session", currentState, state);
    currentState = state;
}
