// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef QGEOCLUESESSION_H
#define QGEOCLUESESSION_H

#include "geocluedialect.h"

#include <QtCore/QObject>
#include <QtCore/QVector>
#include <QtDBus/QDBusMessage>

QT_BEGIN_NAMESPACE
class QDBusPendingCallWatcher;
QT_END_NAMESPACE

class QGeoclueMaster;
class QGeoclueProvider;

// A source's whole hold on Geoclue: the master client, and the reference on
// the provider the master names for it. The source says only whether it
// listens; the session opens the client, follows the master's choice of
// provider, keeps the source's report subscriptions on whichever provider is
// attached, and gives everything back when the source stops listening.
//
//   Idle                      ── listen ─────────────────▶ Opening
//   Opening                   ── provider named ─────────▶ TakingReference
//   Opening                   ── none named ─────────────▶ WaitingForProvider
//   WaitingForProvider        ── provider named ─────────▶ TakingReference
//   TakingReference           ── owner known ────────────▶ Attached
//   TakingReference, Attached ── provider lost ──────────▶ WaitingForProvider (Idle if no client)
//   TakingReference, Attached ── another one named ──────▶ TakingReference
//   TakingReference, Attached ── none named ─────────────▶ WaitingForProvider
//   Opening, WaitingForProvider ── client failed, master left ▶ Idle
//   any                       ── not listening ──────────▶ Idle
//
// A failed client, or the master's exit, leaves a provider that is still
// held serving until it is lost; the next listen opens a new client, whose
// announcement replaces it. Not listening gives the provider's reference
// and the client back.
class QGeoclueSession : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,                // nothing held
        Opening,             // the client is being made; no provider named yet
        WaitingForProvider,  // the master names none, or the one it named was lost
        TakingReference,     // a provider is named, its reference on its way, its owner not yet known
        Attached,            // the provider's owner is known: the reference is held, answered or not
    };
    Q_ENUM(State)

    explicit QGeoclueSession(QObject *parent = nullptr);
    ~QGeoclueSession() override;

    State state() const { return currentState; }
    // True while the master client is open or being opened.
    bool hasClient() const;
    // The provider named last, while its reference is on its way or held.
    const QGeoclueProvider *provider() const { return currentProvider; }
    // How the provider named last speaks; the documented way while none is.
    const GeoclueDialect &dialect() const { return currentDialect; }
    // How the sender of a report speaks: the current provider's way, or,
    // for a report from anyone while none is named, the way of the provider
    // its path names (the one named before it, if that is the same).
    GeoclueDialect dialectOf(const QDBusMessage &report) const;
    // True for a message of the process that holds the provider's reference.
    bool isFromProvider(const QDBusMessage &message) const;
    // A call on the provider named last, behind its reference. Its answer
    // is the provider's while isCurrentAnswer() says so: an answer's own
    // sender cannot tell (Qt 6.8 leaves it empty), and the provider may
    // have been given up since.
    QDBusPendingCallWatcher *askProvider(const char *interface, const char *member,
                                         const QVariantList &arguments = {});
    bool isCurrentAnswer(const QDBusPendingCallWatcher *watcher) const;
    // True for a report of the provider's. Until the provider's owner is
    // known nobody can tell: such a report is kept, and told again by
    // heldReport() once it shows to be the owner's. QtDBus may hand a
    // signal over before the bus's answer naming the owner.
    bool admitReport(const QDBusMessage &message);

    // What the next client asks the master for; the open one keeps its own.
    void setRequirements(int accuracyLevel, int allowedResources);
    // A subscription to a provider signal of exactly that D-Bus signature,
    // made on every provider from its naming to its end. The receiver's
    // slot takes the QDBusMessage last, to check the sender with isFrom().
    void addReport(const char *interface, const char *member, const char *signature, QObject *receiver,
                   const char *slot);

    // The one entry point. Listening opens a client if none is open (a
    // master that left took its client along); not listening gives up the
    // provider and the client at once.
    void setListening(bool listening);

Q_SIGNALS:
    // The master named a provider, or none: provider() tells which. Calls
    // made now reach the provider right behind the reference.
    void providerChanged();
    // The reference is held. Reports of the owner's kept until then have
    // been told again by heldReport() first.
    void attached();
    // A report kept by admitReport(), of the owner's, in the order they came.
    void heldReport(const QDBusMessage &message);
    // The provider left the bus, or the bus went away: nothing more comes
    // from it. The master may name the next.
    void detached();
    // The client could not be opened: nothing is announced until the next listen.
    void failed();
    // The provider says location is switched off (its status: unavailable).
    void switchedOff();
    // The provider says it has no fix (acquiring), or cannot get one (error).
    void fixLost();

private Q_SLOTS:
    void statusChanged(qint32 status, const QDBusMessage &message);

private:
    struct Report
    {
        const char *interface;
        const char *member;
        const char *signature;
        QObject *receiver;
        const char *slot;
    };

    void positionProviderChanged(const QString &name, const QString &description, const QString &service,
                                 const QString &path);
    void providerResolved();
    void providerLost();
    void clientFailed();
    void clientEnded();
    void connectReports(bool connected);
    void askStatus();
    void setProviderStatus(int status);
    QGeoclueProvider *takeProvider();
    void dropProvider();
    void setState(State state);

    QGeoclueMaster *master;
    QGeoclueProvider *currentProvider = nullptr;
    QVector<Report> reports;
    QVector<QDBusMessage> heldReports;
    GeoclueDialect currentDialect = GeoclueDialect::of(QString(), QString());
    // The provider named last, kept while the master names none.
    QString namedPath;
    QString namedDescription;
    // What the provider says of itself ("GetStatus", "StatusChanged"); -1
    // until it has said anything.
    int currentStatus = -1;
    int requestedAccuracyLevel = 0;
    int requestedResources = 0;
    State currentState = State::Idle;
};

#endif // QGEOCLUESESSION_H
