#include "qgeocluemaster.h"

#include "geocluelogging.h"
#include "orgfreedesktopgeoclueinterface.h"
#include "orgfreedesktopgeocluemasterclientinterface.h"
#include "orgfreedesktopgeocluemasterinterface.h"

#include <QtDBus/QDBusConnection>

namespace {

const char MasterService[] = "org.freedesktop.Geoclue.Master";
const char MasterPath[] = "/org/freedesktop/Geoclue/Master";

QByteArray errorName(const QDBusPendingCall &call)
{
    return QDBusError::errorString(call.error().type()).toLocal8Bit();
}

} // namespace

QGeoclueMaster::QGeoclueMaster(QObject *parent)
    : QObject(parent)
{
}

QGeoclueMaster::~QGeoclueMaster()
{
    closeClient();
    delete masterInterface;
}

bool QGeoclueMaster::hasClient() const
{
    return clientInterface;
}

bool QGeoclueMaster::openClient(int accuracyLevel, int allowedResources)
{
    if (!masterInterface) {
        qCDebug(lcPositioningGeoclue) << "creating master interface";
        masterInterface = new OrgFreedesktopGeoclueMasterInterface(QLatin1String(MasterService),
                                                                   QLatin1String(MasterPath),
                                                                   QDBusConnection::sessionBus());
    }

    qCDebug(lcPositioningGeoclue) << "creating client";
    QDBusPendingReply<QDBusObjectPath> client = masterInterface->Create();
    if (client.isError()) {
        qCritical("Failed to create Geoclue client interface. Geoclue error: %s",
                  errorName(client).constData());
        return false;
    }

    // The only wait of the plugin: the master's answer, bounded by the bus's
    // default reply timeout. An error answer reads as an empty path.
    const QString clientPath = client.value().path();
    qCDebug(lcPositioningGeoclue) << "Geoclue client path:" << clientPath;

    clientBaseInterface = new OrgFreedesktopGeoclueInterface(QLatin1String(MasterService), clientPath,
                                                             QDBusConnection::sessionBus());
    clientBaseInterface->AddReference();

    clientInterface = new OrgFreedesktopGeoclueMasterClientInterface(QLatin1String(MasterService),
                                                                     clientPath,
                                                                     QDBusConnection::sessionBus());
    // In place before "PositionStart": the master announces during that call.
    connect(clientInterface, SIGNAL(PositionProviderChanged(QString,QString,QString,QString)),
            this, SIGNAL(positionProviderChanged(QString,QString,QString,QString)));

    QDBusPendingReply<> requirements = clientInterface->SetRequirements(accuracyLevel, 0, true,
                                                                        allowedResources);
    if (requirements.isError()) {
        qCritical("Failed to set Geoclue positioning requirements. Geoclue error: %s",
                  errorName(requirements).constData());
        closeClient();
        return false;
    }

    QDBusPendingReply<> start = clientInterface->PositionStart();
    if (start.isError()) {
        qCritical("Failed to start positioning. Geoclue error: %s", errorName(start).constData());
        closeClient();
        return false;
    }

    return true;
}

void QGeoclueMaster::closeClient()
{
    if (clientBaseInterface) {
        clientBaseInterface->RemoveReference();
        delete clientBaseInterface;
    }
    clientBaseInterface = nullptr;

    delete clientInterface;
    clientInterface = nullptr;
}
