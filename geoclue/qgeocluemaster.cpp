// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "qgeocluemaster.h"

#include "geocluelogging.h"
#include "geocluenames.h"
#include "lateanswer.h"

#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusServiceWatcher>

namespace {

using namespace GeoclueNames;

QDBusMessage methodCall(const QString &destination, const QString &path, const char *interface,
                        const char *member)
{
    return QDBusMessage::createMethodCall(destination, path, QLatin1String(interface), QLatin1String(member));
}

// A client made for an opening that has ended. The master frees a client
// once its references go back to zero, never while it has had none: the
// reference is taken only to be given back, on the process that made it.
void giveBackClient(const QDBusMessage &answer)
{
    if (answer.type() != QDBusMessage::ReplyMessage || answer.signature() != QLatin1String("o"))
        return;
    const QString path = qvariant_cast<QDBusObjectPath>(answer.arguments().constFirst()).path();
    qCDebug(lcPositioningGeoclue) << "giving back a client made too late" << path;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.asyncCall(methodCall(answer.service(), path, GeoclueInterface, AddReferenceMember));
    bus.asyncCall(methodCall(answer.service(), path, GeoclueInterface, RemoveReferenceMember));
}

} // namespace

QGeoclueMaster::QGeoclueMaster(QObject *parent)
    : QObject(parent)
{
}

QGeoclueMaster::~QGeoclueMaster()
{
    closeClient();
}

bool QGeoclueMaster::hasClient() const
{
    return opening != nullptr;
}

void QGeoclueMaster::openClient(int accuracyLevel, int allowedResources)
{
    requestedAccuracyLevel = accuracyLevel;
    requestedResources = allowedResources;

    // "Create" goes to the well-known name, so that the bus starts the master
    // if it is not running; everything after it goes to the process that
    // answered. A proxy on the well-known name would cost a blocking owner
    // look-up in QtDBus, and its owner cache, filled before an activated
    // master has taken its name, makes QtDBus warn on stderr.
    qCDebug(lcPositioningGeoclue) << "creating client";
    const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(
        methodCall(QLatin1String(MasterService), QLatin1String(MasterPath),
                   MasterInterface, CreateMember));
    opening = new QObject(this);
    pendingCreate = new QDBusPendingCallWatcher(call, opening);
    connect(pendingCreate, &QDBusPendingCallWatcher::finished, this, &QGeoclueMaster::createFinished);
    // Without a bus the call fails as it is made, and no watcher would tell:
    // the failure is told from the event loop all the same.
    if (call.isFinished()) {
        QTimer::singleShot(0, pendingCreate, [this, watcher = pendingCreate] { createFinished(watcher); });
    }
}

void QGeoclueMaster::closeClient()
{
    if (pendingCreate) {
        // The master makes the client all the same: it is given back once
        // its answer is in, whatever has become of this session by then.
        handleLateAnswer(*pendingCreate, giveBackClient);
    } else if (!clientPath.isEmpty()) {
        // On the process that holds the reference: a master that has died
        // is not started again just to hear of it.
        clientCall(GeoclueInterface, RemoveReferenceMember);
    }
    endOpening();
}

void QGeoclueMaster::createFinished(QDBusPendingCallWatcher *watcher)
{
    if (watcher != pendingCreate)
        return;
    pendingCreate = nullptr;
    watcher->deleteLater();

    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    if (reply.isError()) {
        fail("Failed to create Geoclue client interface.", reply.error());
        return;
    }

    const QString path = reply.value().path();
    qCDebug(lcPositioningGeoclue) << "Geoclue client path:" << path;
    setUpClient(reply.reply().service(), path);
}

void QGeoclueMaster::setUpClient(const QString &master, const QString &path)
{
    masterName = master;
    clientPath = path;

    // In place before "PositionStart": the master announces during that call.
    subscribeToProvider(true);
    clientCall(GeoclueInterface, AddReferenceMember);
    failOnError(clientCall(MasterClientInterface, SetRequirementsMember,
                           {requestedAccuracyLevel, 0, true, requestedResources}),
                "Failed to set Geoclue positioning requirements.");
    failOnError(clientCall(MasterClientInterface, PositionStartMember), "Failed to start positioning.");

    // The master's departure ends the client: the next open makes a new one.
    // Watched once the calls are on their way: watching costs a round trip
    // to QtDBus's thread.
    masterWatcher = new QDBusServiceWatcher(master, QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForUnregistration, opening);
    connect(masterWatcher, &QDBusServiceWatcher::serviceUnregistered, this, &QGeoclueMaster::masterUnregistered);
}

// To the process that made the client, never to the master's name: nothing
// sent about a client starts a master that does not know it.
QDBusPendingCall QGeoclueMaster::clientCall(const char *interface, const char *member,
                                            const QVariantList &arguments)
{
    QDBusMessage call = methodCall(masterName, clientPath, interface, member);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().asyncCall(call);
}

void QGeoclueMaster::failOnError(const QDBusPendingCall &call, const char *what)
{
    auto *watcher = new QDBusPendingCallWatcher(call, opening);
    ++startAnswersDue;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, what](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        // An opening fails once: the answers behind its first failure, in
        // already, are its own, not those of an opening begun since.
        if (finished->parent() != opening)
            return;
        --startAnswersDue;
        if (finished->isError())
            fail(what, finished->error());
    });
}

void QGeoclueMaster::clientProviderChanged(const QString &name, const QString &description, const QString &service,
                                           const QString &path, const QDBusMessage &message)
{
    // Only the master that made the client speaks for it.
    if (message.service() != masterName)
        return;
    emit positionProviderChanged(name, description, service, path);
}

// The client's signal from any sender, checked by clientProviderChanged():
// with the master's name in the match, QtDBus would ask the bus for its
// owner, blocking, before the subscription returns.
void QGeoclueMaster::subscribeToProvider(bool subscribe)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString interface = QLatin1String(MasterClientInterface);
    const QString member = QLatin1String(PositionProviderChangedMember);
    const char *slot = SLOT(clientProviderChanged(QString,QString,QString,QString,QDBusMessage));
    const QString signature = QStringLiteral("ssss");
    if (subscribe)
        bus.connect(QString(), clientPath, interface, member, signature, this, slot);
    else
        bus.disconnect(QString(), clientPath, interface, member, signature, this, slot);
}

void QGeoclueMaster::masterUnregistered()
{
    qCDebug(lcPositioningGeoclue) << "master left the bus";
    // Its answers come before the bus tells of its exit: those still due
    // are errors, and tell the opening's failure.
    if (startAnswersDue > 0)
        return;
    endOpening();
    emit clientEnded();
}

void QGeoclueMaster::fail(const char *what, const QDBusError &error)
{
    // The error's own name: a D-Bus error, or one the master made up.
    qCritical("%s Geoclue error: %s", what, error.name().toLocal8Bit().constData());
    closeClient();
    emit clientFailed();
}

void QGeoclueMaster::endOpening()
{
    if (!opening)
        return;
    if (masterWatcher)
        masterWatcher->disconnect(this);
    if (!clientPath.isEmpty())
        subscribeToProvider(false);
    // Later: this may run while one of its answers, or the watcher, is telling.
    opening->deleteLater();
    opening = nullptr;
    pendingCreate = nullptr;
    startAnswersDue = 0;
    masterWatcher = nullptr;
    masterName.clear();
    clientPath.clear();
}
