// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "busnameowner.h"

#include "geocluelogging.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusServiceWatcher>

namespace {
const char BusService[] = "org.freedesktop.DBus";
const char BusPath[] = "/org/freedesktop/DBus";
const char LocalPath[] = "/org/freedesktop/DBus/Local";
const char LocalInterface[] = "org.freedesktop.DBus.Local";

QDBusPendingCall askBus(const char *member, const QString &name)
{
    QDBusMessage question = QDBusMessage::createMethodCall(QLatin1String(BusService), QLatin1String(BusPath),
                                                           QLatin1String(BusService), QLatin1String(member));
    question << name;
    return QDBusConnection::sessionBus().asyncCall(question);
}
} // namespace

BusNameOwner::BusNameOwner(const QString &name, QObject *parent)
    : QObject(parent),
      wellKnownName(name)
{
}

QDBusPendingCall BusNameOwner::send(const QDBusMessage &call, int timeout)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (currentState == State::Idle) {
        // In place before the call: a service started for it may take its
        // name, and even leave again, before this thread reads a thing.
        nameWatcher = new QDBusServiceWatcher(wellKnownName, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(nameWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &BusNameOwner::ownerChanged);
    }
    const QDBusPendingCall pending = bus.asyncCall(call, timeout);
    if (currentState == State::Idle) {
        currentState = State::Asking;
        auto *question = new QDBusPendingCallWatcher(askBus("GetNameOwner", wellKnownName), this);
        connect(question, &QDBusPendingCallWatcher::finished, this, &BusNameOwner::answered);
    }
    return pending;
}

void BusNameOwner::answered(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QString> reply = *watcher;
    if (!reply.isError()) {
        setOwner(reply.value());
        return;
    }
    // Being started for the call, or not there at all: the call's own
    // answer tells the latter.
    qCDebug(lcPositioningGeoclue) << "waiting for an owner of" << wellKnownName;
    currentState = State::WaitingForOwner;
    if (!firstChange.isEmpty())
        ownerChanged(wellKnownName, firstChange.at(0), firstChange.at(1));
}

void BusNameOwner::ownerChanged(const QString &name, const QString &oldOwner, const QString &newOwner)
{
    Q_UNUSED(name);
    if (currentState == State::Asking) {
        if (firstChange.isEmpty())
            firstChange = QStringList {oldOwner, newOwner};
        return;
    }
    // The call went to the owner that gives the name up, or to the one
    // that takes it from nobody; an exit is seen by the owner's own watch.
    if (currentState == State::WaitingForOwner)
        setOwner(oldOwner.isEmpty() ? newOwner : oldOwner);
}

void BusNameOwner::setOwner(const QString &owner)
{
    // The first owner named is the one the call went to; whoever takes the
    // name after it is somebody else.
    if (currentState != State::Asking && currentState != State::WaitingForOwner)
        return;
    ownerName = owner;
    currentState = State::Known;
    firstChange.clear();
    if (nameWatcher) {
        nameWatcher->disconnect(this);
        nameWatcher->deleteLater();
        nameWatcher = nullptr;
    }
    qCDebug(lcPositioningGeoclue) << "owner of" << wellKnownName << "is" << ownerName;
    // Watched on the next turn: that costs a blocking round trip to QtDBus's
    // thread, and the answers to the calls made with the one that brought
    // the owner are most likely waiting already.
    QMetaObject::invokeMethod(this, &BusNameOwner::watchOwner, Qt::QueuedConnection);
    emit known();
}

// Nothing of the owner's exit, or of the bus's loss, is missed from here
// on, though either may have come already: once the watches are in place,
// the bus is asked whether the owner is still there, and a lost bus fails
// the question.
void BusNameOwner::watchOwner()
{
    if (currentState != State::Known)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto *ownerWatcher =
        new QDBusServiceWatcher(ownerName, bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(ownerWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &BusNameOwner::markLeft);
    // Nothing on the bus tells of the connection's loss: libdbus does, by a
    // signal of its own on this process's side.
    bus.connect(QString(), QLatin1String(LocalPath), QLatin1String(LocalInterface), QStringLiteral("Disconnected"),
                this, SLOT(busDisconnected()));

    auto *check = new QDBusPendingCallWatcher(askBus("NameHasOwner", ownerName), this);
    connect(check, &QDBusPendingCallWatcher::finished, this, &BusNameOwner::ownerChecked);
}

void BusNameOwner::ownerChecked(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<bool> reply = *watcher;
    if (reply.isError() || !reply.value())
        markLeft();
}

void BusNameOwner::busDisconnected()
{
    qCDebug(lcPositioningGeoclue) << "bus connection lost";
    markLeft();
}

void BusNameOwner::markLeft()
{
    if (currentState != State::Known)
        return;
    qCDebug(lcPositioningGeoclue) << "owner of" << wellKnownName << "left the bus";
    currentState = State::Left;
    emit left();
}
