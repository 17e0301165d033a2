#include "qgeoclueprovider.h"

#include "geocluelogging.h"
#include "orgfreedesktopgeoclueinterface.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusServiceWatcher>

namespace {

QDBusMessage busCall(const char *member, const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QLatin1String(member));
    call << name;
    return call;
}

QDBusMessage referenceCall(const QString &destination, const QString &path, const char *member)
{
    return QDBusMessage::createMethodCall(destination, path,
                                          QLatin1String(OrgFreedesktopGeoclueInterface::staticInterfaceName()),
                                          QLatin1String(member));
}

// A reference whose answer is still on its way when the provider is given
// up: once it lands, it is returned to the process that took it. Nothing of
// the source is needed for that, so the source may be gone by then.
void releaseWhenTaken(QDBusPendingCallWatcher *pending, const QString &path)
{
    pending->setParent(nullptr);
    QObject::disconnect(pending, nullptr, nullptr, nullptr);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher *call) {
        const QDBusMessage reply = call->reply();
        if (reply.type() == QDBusMessage::ReplyMessage)
            QDBusConnection::sessionBus().asyncCall(referenceCall(reply.service(), path, "RemoveReference"));
        call->deleteLater();
    });
}

} // namespace

QGeoclueProvider::QGeoclueProvider(const QString &service, const QString &path, QObject *parent)
    : QObject(parent),
      providerService(service),
      providerPath(path)
{
    // One asynchronous look-up per provider: a proxy built on the well-known
    // name would make QtDBus ask the bus for the owner, blocking, each time.
    auto *lookup = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(busCall("GetNameOwner", service)), this);
    connect(lookup, SIGNAL(finished(QDBusPendingCallWatcher*)),
            this, SLOT(ownerLookupFinished(QDBusPendingCallWatcher*)));
}

QGeoclueProvider::~QGeoclueProvider()
{
    if (pendingStart) {
        releaseWhenTaken(pendingStart, providerPath);
    } else if (referenced && !gone) {
        // Addressed to the owner: a provider that died is not started again
        // just to be told that a reference it never had is given up.
        base->RemoveReference();
    }
    delete base;
}

void QGeoclueProvider::addReference()
{
    if (referenced || gone || !base)
        return;
    referenced = true;
    auto *reference = new QDBusPendingCallWatcher(base->AddReference(), this);
    connect(reference, SIGNAL(finished(QDBusPendingCallWatcher*)),
            this, SLOT(referenceFinished(QDBusPendingCallWatcher*)));
}

void QGeoclueProvider::ownerLookupFinished(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QString> reply = *watcher;
    if (!reply.isError()) {
        setOwner(reply.value());
        return;
    }

    // Not running: the reference starts it (the bus activates the name), and
    // its answer names the process that holds the reference.
    qCDebug(lcPositioningGeoclue) << "starting provider" << providerService;
    pendingStart = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(referenceCall(providerService, providerPath, "AddReference")), this);
    connect(pendingStart, SIGNAL(finished(QDBusPendingCallWatcher*)),
            this, SLOT(startFinished(QDBusPendingCallWatcher*)));
}

void QGeoclueProvider::startFinished(QDBusPendingCallWatcher *watcher)
{
    pendingStart = nullptr;
    watcher->deleteLater();
    const QDBusMessage reply = watcher->reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCDebug(lcPositioningGeoclue) << "provider cannot be started" << providerService << reply.errorName();
        markLost();
        return;
    }
    referenced = true;
    setOwner(reply.service());
}

void QGeoclueProvider::referenceFinished(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    // The owner may have left between the look-up and the reference, before
    // its departure could be watched.
    if (watcher->isError()) {
        qCDebug(lcPositioningGeoclue) << "provider refused the reference" << providerService
                                      << watcher->error().name();
        markLost();
    }
}

void QGeoclueProvider::ownerUnregistered()
{
    qCDebug(lcPositioningGeoclue) << "provider left the bus" << providerService;
    markLost();
}

void QGeoclueProvider::setOwner(const QString &owner)
{
    ownerName = owner;
    base = new OrgFreedesktopGeoclueInterface(owner, providerPath, QDBusConnection::sessionBus());
    ownerWatcher = new QDBusServiceWatcher(owner, QDBusConnection::sessionBus(),
                                           QDBusServiceWatcher::WatchForUnregistration, this);
    connect(ownerWatcher, SIGNAL(serviceUnregistered(QString)), this, SLOT(ownerUnregistered()));
    emit resolved();
}

void QGeoclueProvider::markLost()
{
    if (gone)
        return;
    gone = true;
    emit lost();
}
