// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef QGEOCLUEMASTER_H
#define QGEOCLUEMASTER_H

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

QT_BEGIN_NAMESPACE
class QDBusError;
class QDBusMessage;
class QDBusPendingCall;
class QDBusPendingCallWatcher;
QT_END_NAMESPACE

class BusNameOwner;

// A source's handle on the Geoclue master: one master client at a time, with
// its requirements, and the relay of the provider the master picks for it.
// Opening never waits: the client is made by a chain of asynchronous calls,
// and a failure anywhere in it is told by clientFailed() once its answer is in.
//
//   Closed    ── openClient ──────────────────────────────▶ Creating
//   Creating  ── client made, the master's process known ─▶ Starting
//   Starting  ── requirements and start answered ─────────▶ Open
//   Creating, Starting ── an error answered ──────────────▶ Closed (clientFailed)
//   Starting, Open     ── the master left ────────────────▶ Closed (clientEnded)
//   any       ── closeClient ─────────────────────────────▶ Closed
//
// "Create" goes to the master's well-known name, so that the bus starts the
// master if need be; the bus names the process behind it (BusNameOwner),
// and everything after it goes to that process.
//
// The calls are plain messages to the process that made the client, and its
// signal is subscribed to on the client's path from any sender, checked on
// arrival: QtDBus's proxies and sender matches would each cost a blocking
// round trip to QtDBus's thread, or to the bus, before the calls could leave.
class QGeoclueMaster : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Closed,    // no client
        Creating,  // "Create" or the master's process still to be learnt
        Starting,  // requirements and start on their way
        Open,      // the client runs
    };
    Q_ENUM(State)

    explicit QGeoclueMaster(QObject *parent = nullptr);
    ~QGeoclueMaster() override;

    State state() const { return currentState; }
    // True from openClient() until closeClient(), a failure or the master's exit.
    bool hasClient() const { return currentState != State::Closed; }
    void openClient(int accuracyLevel, int allowedResources);
    void closeClient();

Q_SIGNALS:
    void positionProviderChanged(const QString &name, const QString &description,
                                 const QString &service, const QString &path);
    // Opening the client failed; the session holds no client any more.
    void clientFailed();
    // The master left the bus, and its client went with it.
    void clientEnded();

private Q_SLOTS:
    void clientProviderChanged(const QString &name, const QString &description, const QString &service,
                               const QString &path, const QDBusMessage &message);

private:
    void createFinished(QDBusPendingCallWatcher *watcher);
    void started();
    void masterLeft();
    void setUpClientWhenReady();
    QDBusPendingCall clientCall(const char *interface, const char *member, const QVariantList &arguments = {});
    void failOnError(const QDBusPendingCall &call, const char *what);
    void fail(const char *what, const QDBusError &error);
    void subscribeToProvider(bool subscribe);
    void endOpening();

    void setState(State state);

    // One opening of a client, from openClient() to its close, failure or
    // the master's exit: the parent of all its pending answers. An answer
    // of an opening that has ended is nobody's, whatever came since.
    QObject *opening = nullptr;
    QDBusPendingCallWatcher *pendingCreate = nullptr;
    BusNameOwner *master = nullptr;
    // Of "SetRequirements" and "PositionStart": a master that leaves before
    // answering them fails them, and so the opening, once.
    int startAnswersDue = 0;
    QString masterName;
    QString clientPath;
    State currentState = State::Closed;
    int requestedAccuracyLevel = 0;
    int requestedResources = 0;
};

#endif // QGEOCLUEMASTER_H
