#ifndef QGEOCLUEMASTER_H
#define QGEOCLUEMASTER_H

#include <QtCore/QObject>

QT_BEGIN_NAMESPACE
class QDBusError;
class QDBusPendingCall;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
QT_END_NAMESPACE

class OrgFreedesktopGeoclueInterface;
class OrgFreedesktopGeoclueMasterClientInterface;

// A source's handle on the Geoclue master: one master client at a time, with
// its requirements, and the relay of the provider the master picks for it.
// Opening never waits: the client is made by a chain of asynchronous calls,
// and a failure anywhere in it is told by clientFailed() once its answer is in.
class QGeoclueMaster : public QObject
{
    Q_OBJECT

public:
    explicit QGeoclueMaster(QObject *parent = nullptr);
    ~QGeoclueMaster() override;

    // True from openClient() until closeClient(), a failure or the master's exit.
    bool hasClient() const;
    void openClient(int accuracyLevel, int allowedResources);
    void closeClient();

Q_SIGNALS:
    void positionProviderChanged(const QString &name, const QString &description,
                                 const QString &service, const QString &path);
    // Opening the client failed; the session holds no client any more.
    void clientFailed();

private Q_SLOTS:
    void createFinished(QDBusPendingCallWatcher *watcher);
    void masterUnregistered();

private:
    void setUpClient(const QString &master, const QString &clientPath);
    void failOnError(const QDBusPendingCall &call, const char *what);
    void fail(const char *what, const QDBusError &error);
    void dropClient();

    QDBusPendingCallWatcher *pendingCreate = nullptr;
    OrgFreedesktopGeoclueInterface *clientBaseInterface = nullptr;
    OrgFreedesktopGeoclueMasterClientInterface *clientInterface = nullptr;
    QDBusServiceWatcher *masterWatcher = nullptr;
    int requestedAccuracyLevel = 0;
    int requestedResources = 0;
};

#endif // QGEOCLUEMASTER_H
