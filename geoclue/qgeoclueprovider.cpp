// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "qgeoclueprovider.h"

#include "geocluelogging.h"
#include "geocluenames.h"
#include "lateanswer.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusServiceWatcher>

namespace {

using GeoclueNames::GeoclueInterface;
const char BusService[] = "org.freedesktop.DBus";
const char BusPath[] = "/org/freedesktop/DBus";
const char LocalPath[] = "/org/freedesktop/DBus/Local";
const char LocalInterface[] = "org.freedesktop.DBus.Local";

QDBusMessage methodCall(const QString &destination, const QString &path, const char *interface,
                        const char *member)
{
    return QDBusMessage::createMethodCall(destination, path, QLatin1String(interface), QLatin1String(member));
}

} // namespace

QGeoclueProvider::QGeoclueProvider(const QString &service, const QString &path, QObject *parent)
    : QObject(parent),
      providerService(service),
      providerPath(path)
{
}

QGeoclueProvider::~QGeoclueProvider()
{
    if (pendingReference) {
        // Returned to the process that takes it, once it is taken. Nothing
        // of this object is needed for that, nor its thread.
        handleLateAnswer(*pendingReference, [path = providerPath](const QDBusMessage &answer) {
            if (answer.type() == QDBusMessage::ReplyMessage)
                QDBusConnection::sessionBus().asyncCall(
                    methodCall(answer.service(), path, GeoclueInterface, GeoclueNames::RemoveReferenceMember));
        });
    } else if (!ownerName.isEmpty() && !gone) {
        // Addressed to the owner: a provider that died is not started again
        // just to be told that a reference it never had is given up.
        call(GeoclueInterface, GeoclueNames::RemoveReferenceMember);
    }
}

bool QGeoclueProvider::isFrom(const QDBusMessage &message) const
{
    return !ownerName.isEmpty() && message.service() == ownerName;
}

bool QGeoclueProvider::connectSignal(const char *interface, const char *member, const char *signature,
                                     QObject *receiver, const char *slot) const
{
    // No sender in the match: with one, QtDBus would ask the bus for its
    // owner, blocking, before the subscription returns.
    return QDBusConnection::sessionBus().connect(QString(), providerPath, QLatin1String(interface),
                                                 QLatin1String(member), QLatin1String(signature), receiver, slot);
}

bool QGeoclueProvider::disconnectSignal(const char *interface, const char *member, const char *signature,
                                        QObject *receiver, const char *slot) const
{
    return QDBusConnection::sessionBus().disconnect(QString(), providerPath, QLatin1String(interface),
                                                    QLatin1String(member), QLatin1String(signature), receiver, slot);
}

void QGeoclueProvider::addReference()
{
    if (pendingReference || !ownerName.isEmpty() || gone)
        return;
    // To the name: the bus starts the provider if it is not running, and the
    // answer names the process that holds the reference.
    pendingReference = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(methodCall(providerService, providerPath, GeoclueInterface,
                                                           GeoclueNames::AddReferenceMember)),
        this);
    connect(pendingReference, &QDBusPendingCallWatcher::finished, this, &QGeoclueProvider::referenceFinished);
}

QDBusPendingCall QGeoclueProvider::call(const char *interface, const char *member,
                                        const QVariantList &arguments) const
{
    QDBusMessage message = methodCall(ownerName.isEmpty() ? providerService : ownerName, providerPath,
                                      interface, member);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().asyncCall(message);
}

void QGeoclueProvider::referenceFinished(QDBusPendingCallWatcher *watcher)
{
    pendingReference = nullptr;
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCDebug(lcPositioningGeoclue) << "provider cannot be referenced" << providerService << reply.errorName();
        markLost();
        return;
    }

    ownerName = reply.service();
    // Subscribed on the next turn: that costs a blocking round trip to
    // QtDBus's thread, and the answers to the calls sent with the reference
    // (the first position among them) are most likely waiting already.
    QMetaObject::invokeMethod(this, "watchOwner", Qt::QueuedConnection);
    emit resolved();
}

// Nothing of the owner's exit, or of the bus's loss, is missed from its
// answer on, though either may have come already, even before the answer
// was read here: once the watches are in place, the bus is asked whether
// the owner is still there, and a lost bus fails the question.
void QGeoclueProvider::watchOwner()
{
    if (gone)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    ownerWatcher = new QDBusServiceWatcher(ownerName, bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(ownerWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &QGeoclueProvider::ownerUnregistered);
    // Nothing on the bus tells of the connection's loss: libdbus does, by a
    // signal of its own on this process's side.
    bus.connect(QString(), QLatin1String(LocalPath), QLatin1String(LocalInterface), QStringLiteral("Disconnected"),
                this, SLOT(busDisconnected()));

    // Asked behind the subscriptions: an owner that left before the bus had
    // them is no owner any more by the time this is answered.
    QDBusMessage check = QDBusMessage::createMethodCall(QLatin1String(BusService), QLatin1String(BusPath),
                                                        QLatin1String(BusService), QStringLiteral("NameHasOwner"));
    check << ownerName;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(check), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &QGeoclueProvider::ownerChecked);
}

void QGeoclueProvider::ownerChecked(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<bool> reply = *watcher;
    if (reply.isError() || !reply.value()) {
        qCDebug(lcPositioningGeoclue) << "provider left the bus before it was watched" << providerService;
        markLost();
    }
}

void QGeoclueProvider::busDisconnected()
{
    qCDebug(lcPositioningGeoclue) << "bus connection lost";
    markLost();
}

void QGeoclueProvider::ownerUnregistered()
{
    qCDebug(lcPositioningGeoclue) << "provider left the bus" << providerService;
    markLost();
}

void QGeoclueProvider::markLost()
{
    if (gone)
        return;
    gone = true;
    emit lost();
}
