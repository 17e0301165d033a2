// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geoclueproviderreference.h"

#include "busnameowner.h"
#include "geocluelogging.h"
#include "geocluenames.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

namespace {

QDBusMessage methodCall(const QString &destination, const QString &path, const char *interface,
                        const char *member)
{
    return QDBusMessage::createMethodCall(destination, path, QLatin1String(interface), QLatin1String(member));
}

} // namespace

GeoclueProviderReference::GeoclueProviderReference(const QString &service, const QString &path, QObject *parent)
    : QObject(parent),
      providerService(service),
      providerPath(path)
{
}

GeoclueProviderReference::~GeoclueProviderReference()
{
    // Given back whether or not the reference was ever answered. To the
    // owner once known: a provider that died is not started again just to
    // be told that a reference it never had is given up. Before that, to
    // the name right behind the reference, which it follows to whichever
    // process gets it, one that the bus is starting included.
    if (currentState == State::Referencing || currentState == State::Held)
        call(GeoclueNames::GeoclueInterface, GeoclueNames::RemoveReferenceMember);
}

QString GeoclueProviderReference::owner() const
{
    return currentState == State::Held ? referenceOwner->owner() : QString();
}

bool GeoclueProviderReference::isFrom(const QDBusMessage &message) const
{
    const QString ownerName = owner();
    return !ownerName.isEmpty() && message.service() == ownerName;
}

bool GeoclueProviderReference::connectSignal(const char *interface, const char *member, const char *signature,
                                     QObject *receiver, const char *slot) const
{
    // No sender in the match: with one, QtDBus would ask the bus for its
    // owner, blocking, before the subscription returns.
    return QDBusConnection::sessionBus().connect(QString(), providerPath, QLatin1String(interface),
                                                 QLatin1String(member), QLatin1String(signature), receiver, slot);
}

bool GeoclueProviderReference::disconnectSignal(const char *interface, const char *member, const char *signature,
                                        QObject *receiver, const char *slot) const
{
    return QDBusConnection::sessionBus().disconnect(QString(), providerPath, QLatin1String(interface),
                                                    QLatin1String(member), QLatin1String(signature), receiver, slot);
}

void GeoclueProviderReference::addReference()
{
    if (currentState != State::Unreferenced)
        return;
    // To the name: the bus starts the provider if it is not running.
    referenceOwner = new BusNameOwner(providerService, this);
    auto *reference = new QDBusPendingCallWatcher(
        referenceOwner->send(methodCall(providerService, providerPath, GeoclueNames::GeoclueInterface,
                                        GeoclueNames::AddReferenceMember)),
        this);
    setState(State::Referencing);
    connect(referenceOwner, &BusNameOwner::known, this, &GeoclueProviderReference::ownerKnown);
    connect(referenceOwner, &BusNameOwner::left, this, &GeoclueProviderReference::ownerLeft);
    connect(reference, &QDBusPendingCallWatcher::finished, this, &GeoclueProviderReference::referenceFinished);
}

QDBusPendingCall GeoclueProviderReference::call(const char *interface, const char *member,
                                        const QVariantList &arguments) const
{
    const QString ownerName = owner();
    QDBusMessage message = methodCall(ownerName.isEmpty() ? providerService : ownerName, providerPath,
                                      interface, member);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().asyncCall(message);
}

void GeoclueProviderReference::referenceFinished(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    if (!watcher->isError())
        return;
    // A provider that got the reference holds it, answered or not: some
    // never answer, and a stalled one answers after the bus's time-out.
    if (watcher->error().type() == QDBusError::NoReply && currentState == State::Held) {
        qCDebug(lcPositioningGeoclue) << "provider did not answer its reference" << providerService;
        return;
    }
    qCDebug(lcPositioningGeoclue) << "provider cannot be referenced" << providerService
                                  << watcher->error().name();
    markLost();
}

void GeoclueProviderReference::ownerKnown()
{
    if (currentState != State::Referencing)
        return;
    setState(State::Held);
    emit resolved();
}

void GeoclueProviderReference::ownerLeft()
{
    qCDebug(lcPositioningGeoclue) << "provider left the bus" << providerService;
    markLost();
}

void GeoclueProviderReference::markLost()
{
    if (currentState == State::Lost)
        return;
    setState(State::Lost);
    emit lost();
}

void GeoclueProviderReference::setState(State state)
{
    logStateChange("provider reference", currentState, state);
    currentState = state;
}
