#ifndef QGEOCLUEPROVIDER_H
#define QGEOCLUEPROVIDER_H

#include <QtCore/QObject>
#include <QtCore/QString>

QT_BEGIN_NAMESPACE
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
QT_END_NAMESPACE

class OrgFreedesktopGeoclueInterface;

// A source's reference on the provider that the master announced. It finds
// the process that owns the provider's name, takes the reference there, and
// gives it back to that same process (never to whoever owns the name later,
// and never by starting a new one). Proxies of the provider are built on
// owner(), so that QtDBus needs no blocking owner look-up for them and only
// that process's signals reach them.
class QGeoclueProvider : public QObject
{
    Q_OBJECT

public:
    QGeoclueProvider(const QString &service, const QString &path, QObject *parent = nullptr);
    ~QGeoclueProvider() override;

    QString service() const { return providerService; }
    QString path() const { return providerPath; }
    // The unique name of the process that serves the provider; empty until resolved().
    QString owner() const { return ownerName; }
    // The provider's base interface on its owner; null until resolved().
    OrgFreedesktopGeoclueInterface *baseInterface() const { return base; }

    // Takes the reference on the owner once resolved() has been emitted: the
    // caller connects the provider's signals first, so that no report sent
    // in answer to the reference is missed.
    void addReference();

Q_SIGNALS:
    // The owner is known: proxies can be built on owner() now.
    void resolved();
    // The provider's process left the bus, or could not be reached at all.
    void lost();

private Q_SLOTS:
    void ownerLookupFinished(QDBusPendingCallWatcher *watcher);
    void startFinished(QDBusPendingCallWatcher *watcher);
    void referenceFinished(QDBusPendingCallWatcher *watcher);
    void ownerUnregistered();

private:
    void setOwner(const QString &owner);
    void markLost();

    QString providerService;
    QString providerPath;
    QString ownerName;
    OrgFreedesktopGeoclueInterface *base = nullptr;
    QDBusServiceWatcher *ownerWatcher = nullptr;
    QDBusPendingCallWatcher *pendingStart = nullptr;
    bool referenced = false;
    bool gone = false;
};

#endif // QGEOCLUEPROVIDER_H
