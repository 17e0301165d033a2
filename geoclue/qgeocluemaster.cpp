// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "qgeocluemaster.h"

#include "busnameowner.h"
#include "geocluelogging.h"
#include "geocluenames.h"
#include "lateanswer.h"

#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingReply>

namespace {

using namespace GeoclueNames;

// A master that has not made the client by then has failed, as QtDBus's own
// time-out would say; its answer is still awaited for a long while after,
// so that a client it makes late is given back.
const int CreateTimeout = 25000;        // ms
const int CreateAnswerAwaited = 300000; // ms

QDBusMessage methodCall(const QString &destination, const QString &path, const char *interface,
                        const char *member)
{
    return QDBusMessage::createMethodCall(destination, path, QLatin1String(interface), QLatin1String(member));
}

// A client made for an opening that has ended. The master frees a client
// once its references go back to zero, never while it has had none: the
// reference is taken only to be given back. To the process that made it
// where known, else to the master's name; never starting a master, which
// would not know the client.
void giveBackClient(const QString &master, const QString &path)
{
    qCDebug(lcPositioningGeoclue) << "giving back a client made too late" << path;
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const char *member : {AddReferenceMember, RemoveReferenceMember}) {
        QDBusMessage call = methodCall(master, path, GeoclueInterface, member);
        call.setAutoStartService(false);
        bus.asyncCall(call);
    }
}

QString clientPathOf(const QDBusMessage &answer)
{
    if (answer.type() != QDBusMessage::ReplyMessage || answer.signature() != QLatin1String("o"))
        return QString();
    return qvariant_cast<QDBusObjectPath>(answer.arguments().constFirst()).path();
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

void QGeoclueMaster::openClient(int accuracyLevel, int allowedResources)
{
    requestedAccuracyLevel = accuracyLevel;
    requestedResources = allowedResources;

    // A proxy on the well-known name would cost a blocking owner look-up in
    // QtDBus, and its owner cache, filled before an activated master has
    // taken its name, makes QtDBus warn on stderr.
    qCDebug(lcPositioningGeoclue) << "creating client";
    opening = new QObject(this);
    master = new BusNameOwner(QLatin1String(MasterService), opening);
    const QDBusPendingCall call = master->send(
        methodCall(QLatin1String(MasterService), QLatin1String(MasterPath), MasterInterface, CreateMember),
        CreateAnswerAwaited);
    connect(master, &BusNameOwner::known, this, &QGeoclueMaster::setUpClientWhenReady);
    connect(master, &BusNameOwner::left, this, &QGeoclueMaster::masterLeft);
    pendingCreate = new QDBusPendingCallWatcher(call, opening);
    connect(pendingCreate, &QDBusPendingCallWatcher::finished, this, &QGeoclueMaster::createFinished);
    setState(State::Creating);
    // Without a bus the call fails as it is made, and no watcher would tell:
    // the failure is told from the event loop all the same.
    if (call.isFinished()) {
        QTimer::singleShot(0, pendingCreate, [this, watcher = pendingCreate] { createFinished(watcher); });
        return;
    }
    QTimer::singleShot(CreateTimeout, pendingCreate, [this, watcher = pendingCreate] {
        if (watcher != pendingCreate)
            return;
        fail("Failed to create Geoclue client interface.",
             QDBusError(QDBusError::NoReply, QStringLiteral("The master did not make the client in time")));
    });
}

void QGeoclueMaster::closeClient()
{
    if (currentState == State::Creating) {
        const QString destination = master->owner().isEmpty() ? QLatin1String(MasterService) : master->owner();
        if (pendingCreate) {
            // The master makes the client all the same: it is given back once
            // its answer is in, whatever has become of this session by then.
            handleLateAnswer(*pendingCreate, [destination](const QDBusMessage &answer) {
                const QString path = clientPathOf(answer);
                if (!path.isEmpty())
                    giveBackClient(destination, path);
            });
        } else {
            giveBackClient(destination, clientPath);
        }
    } else if (currentState != State::Closed) {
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

    clientPath = reply.value().path();
    qCDebug(lcPositioningGeoclue) << "Geoclue client path:" << clientPath;
    setUpClientWhenReady();
}

// Once the client is made and the process that made it is known, whichever
// comes first.
void QGeoclueMaster::setUpClientWhenReady()
{
    if (currentState != State::Creating || pendingCreate || master->state() != BusNameOwner::State::Known)
        return;
    masterName = master->owner();
    setState(State::Starting);

    // In place before "PositionStart": the master announces during that call.
    subscribeToProvider(true);
    clientCall(GeoclueInterface, AddReferenceMember);
    failOnError(clientCall(MasterClientInterface, SetRequirementsMember,
                           {requestedAccuracyLevel, 0, true, requestedResources}),
                "Failed to set Geoclue positioning requirements.");
    failOnError(clientCall(MasterClientInterface, PositionStartMember), "Failed to start positioning.");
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
        else if (startAnswersDue == 0)
            started();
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

void QGeoclueMaster::started()
{
    // A master that answered and then left: QtDBus may tell of the exit first.
    if (master->state() == BusNameOwner::State::Left) {
        masterLeft();
        return;
    }
    setState(State::Open);
}

void QGeoclueMaster::masterLeft()
{
    qCDebug(lcPositioningGeoclue) << "master left the bus";
    // While "Create", "SetRequirements" or "PositionStart" is still due,
    // its answer comes before the bus tells of the exit: an error, which
    // tells the opening's failure.
    if (currentState == State::Creating || startAnswersDue > 0)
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
    master->disconnect(this);
    if (currentState == State::Starting || currentState == State::Open)
        subscribeToProvider(false);
    // Deleted later: this may run while one of its answers, or the watcher,
    // is telling.
    opening->deleteLater();
    opening = nullptr;
    pendingCreate = nullptr;
    master = nullptr;
    startAnswersDue = 0;
    masterName.clear();
    clientPath.clear();
    setState(State::Closed);
}

void QGeoclueMaster::setState(State state)
{
    if (state == currentState)
        return;
    logStateChange("master client", currentState, state);
    currentState = state;
}
