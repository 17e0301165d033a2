// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUESESSION_H
#define GEOCLUESESSION_H

#include "geocluedialect.h"

#include <QtCore/QObject>
#include <QtCore/QVector>
#include <QtDBus/QDBusMessage>

#include <functional>

class QGeoclueMaster;
class GeoclueProviderReference;

// A source's whole hold on Geoclue: the master client, and the reference on
// the provider the master names for it. The source says only whether it
// listens; the session opens the client, follows the master's choice of
// provider, keeps the source's report subscriptions on whichever provider is
// attached, and gives everything back when the source stops listening.
// Every report of the provider's reaches the source by one signal, report(),
// once the session has made sure whose it is.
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
class GeoclueSession : public QObject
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

    // What a provider's answer hands over: its reply, or its error.
    using Answer = std::function<void(const QDBusMessage &answer)>;

    explicit GeoclueSession(QObject *parent = nullptr);
    ~GeoclueSession() override;

    State state() const { return currentState; }
    // True while the master client is open or being opened.
    bool hasClient() const;
    // A provider is named and may be called: its reference is on its way or
    // held, and calls go right behind it.
    bool canCallProvider() const
    {
        return currentState == State::TakingReference || currentState == State::Attached;
    }
    // The service of the provider named last, while it may be called.
    QString providerService() const;
    // The process that holds the provider's reference; empty until Attached.
    QString providerOwner() const;
    // How the provider named last speaks; the documented way while none is.
    const GeoclueDialect &dialect() const { return currentDialect; }
    // How the sender of a report speaks: the current provider's way, or,
    // for a report from anyone while none is named, the way of the provider
    // its path names (the one named before it, if that is the same).
    GeoclueDialect dialectOf(const QDBusMessage &report) const;

    // What the next client asks the master for; the open one keeps its own.
    void setRequirements(int accuracyLevel, int allowedResources);
    // The provider's signals of exactly that D-Bus signature, from every
    // provider named from now on: they come as report().
    void subscribe(const char *interface, const char *member, const char *signature);

    // The one entry point. Listening opens a client if none is open (a
    // master that left took its client along); not listening gives up the
    // provider and the client at once.
    void setListening(bool listening);

    // A question to the provider, while canCallProvider(). Its answer is
    // handed to `answered` while `context` lives and the provider is still
    // the one named: the answer of one given up since is nobody's, and an
    // answer's own sender cannot tell (Qt 6.8 leaves it empty).
    void askProvider(const char *interface, const char *member, QObject *context, Answer answered,
                     const QVariantList &arguments = {});
    // A call to the provider, while canCallProvider(), whose answer nobody needs.
    void tellProvider(const char *interface, const char *member, const QVariantList &arguments = {});

Q_SIGNALS:
    // The master named a provider, or none: canCallProvider() tells which.
    // Calls made now reach the provider right behind the reference.
    void providerChanged();
    // A report of the provider's, of one of the shapes subscribed to. Those
    // that came before its owner was known are told once it is, first and
    // in the order they came: until then nobody can tell whose they are.
    void report(const QDBusMessage &message);
    // The reference is held, and the reports kept until then have been told.
    void attached();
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
    void providerSignal(const QDBusMessage &message);

private:
    struct Subscription
    {
        const char *interface;
        const char *member;
        const char *signature;
    };

    void positionProviderChanged(const QString &name, const QString &description, const QString &service,
                                 const QString &path);
    void providerResolved();
    void providerLost();
    void clientFailed();
    void clientEnded();
    void hold(const QDBusMessage &message);
    void admit(const QDBusMessage &message);
    void connectSubscriptions(bool connected);
    void askStatus();
    void setProviderStatus(int status);
    GeoclueProviderReference *takeProvider();
    void dropProvider();
    void setState(State state);

    QGeoclueMaster *master;
    GeoclueProviderReference *currentProvider = nullptr;
    QVector<Subscription> subscriptions;
    // The provider's signals that came while its owner was not yet known.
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

#endif // GEOCLUESESSION_H
