#include "qgeocluemaster.h"

#include "geocluelogging.h"
#include "orgfreedesktopgeoclueinterface.h"
#include "orgfreedesktopgeocluemasterclientinterface.h"
#include "orgfreedesktopgeocluemasterinterface.h"

#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusServiceWatcher>

namespace {

const char MasterService[] = "org.freedesktop.Geoclue.Master";
const char MasterPath[] = "/org/freedesktop/Geoclue/Master";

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
    return pendingCreate || clientInterface;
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
    const QDBusMessage create = QDBusMessage::createMethodCall(
        QLatin1String(MasterService), QLatin1String(MasterPath),
        QLatin1String(OrgFreedesktopGeoclueMasterInterface::staticInterfaceName()), QStringLiteral("Create"));
    const QDBusPendingCall call = QDBusConnection::sessionBus().asyncCall(create);
    pendingCreate = new QDBusPendingCallWatcher(call, this);
    connect(pendingCreate, SIGNAL(finished(QDBusPendingCallWatcher*)),
            this, SLOT(createFinished(QDBusPendingCallWatcher*)));
    // Without a bus the call fails as it is made, and no watcher would tell:
    // the failure is told from the event loop all the same.
    if (call.isFinished()) {
        QTimer::singleShot(0, pendingCreate, [this, watcher = pendingCreate] { createFinished(watcher); });
    }
}

void QGeoclueMaster::closeClient()
{
    // A "Create" still on its way took nothing: its answer is dropped.
    delete pendingCreate;
    pendingCreate = nullptr;

    if (clientBaseInterface) {
        // On the process that holds the reference: a master that has died
        // is not started again just to hear of it.
        clientBaseInterface->RemoveReference();
    }
    dropClient();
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

    const QString clientPath = reply.value().path();
    qCDebug(lcPositioningGeoclue) << "Geoclue client path:" << clientPath;
    setUpClient(reply.reply().service(), clientPath);
}

void QGeoclueMaster::setUpClient(const QString &master, const QString &clientPath)
{
    clientBaseInterface = new OrgFreedesktopGeoclueInterface(master, clientPath, QDBusConnection::sessionBus());
    clientBaseInterface->AddReference();

    clientInterface = new OrgFreedesktopGeoclueMasterClientInterface(master, clientPath,
                                                                     QDBusConnection::sessionBus());
    // In place before "PositionStart": the master announces during that call.
    connect(clientInterface, SIGNAL(PositionProviderChanged(QString,QString,QString,QString)),
            this, SIGNAL(positionProviderChanged(QString,QString,QString,QString)));

    // The master's departure ends the client: the next open makes a new one.
    masterWatcher = new QDBusServiceWatcher(master, QDBusConnection::sessionBus(),
                                            QDBusServiceWatcher::WatchForUnregistration, this);
    connect(masterWatcher, SIGNAL(serviceUnregistered(QString)), this, SLOT(masterUnregistered()));

    failOnError(clientInterface->SetRequirements(requestedAccuracyLevel, 0, true, requestedResources),
                "Failed to set Geoclue positioning requirements.");
    failOnError(clientInterface->PositionStart(), "Failed to start positioning.");
}

// The watchers live with the client proxy: closing the client drops their answers.
void QGeoclueMaster::failOnError(const QDBusPendingCall &call, const char *what)
{
    auto *watcher = new QDBusPendingCallWatcher(call, clientInterface);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, what](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        if (finished->isError())
            fail(what, finished->error());
    });
}

void QGeoclueMaster::masterUnregistered()
{
    qCDebug(lcPositioningGeoclue) << "master left the bus";
    dropClient();
}

void QGeoclueMaster::fail(const char *what, const QDBusError &error)
{
    // The error's own name: a D-Bus error, or one the master made up.
    qCritical("%s Geoclue error: %s", what, error.name().toLocal8Bit().constData());
    closeClient();
    emit clientFailed();
}

void QGeoclueMaster::dropClient()
{
    // Later: this may run while the watcher tells of the master's exit.
    if (masterWatcher) {
        masterWatcher->disconnect(this);
        masterWatcher->deleteLater();
        masterWatcher = nullptr;
    }
    delete clientBaseInterface;
    clientBaseInterface = nullptr;
    delete clientInterface;
    clientInterface = nullptr;
}
