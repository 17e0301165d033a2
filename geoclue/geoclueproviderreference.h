// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUEPROVIDERREFERENCE_H
#define GEOCLUEPROVIDERREFERENCE_H

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

QT_BEGIN_NAMESPACE
class QDBusMessage;
class QDBusPendingCall;
class QDBusPendingCallWatcher;
QT_END_NAMESPACE

class BusNameOwner;

// A source's reference on the provider that the master announced. The
// reference is taken on the provider's name, so that the bus starts the
// provider if it is not running, and the bus names the process that gets it
// (BusNameOwner): later calls and the release go to that process only (never
// to whoever owns the name later, and never by starting a new one), and only
// its reports are the provider's. The reference's own answer is not waited
// for: some providers never give one, and a slow one is no loss.
//
//   Unreferenced ── addReference ──────────────────────────────▶ Referencing
//   Referencing  ── the bus names the process that got it ─────▶ Held (resolved)
//   Referencing, Held ── refused, process left, bus lost ──────▶ Lost (lost)
//
// Nothing here waits for the bus, and nothing makes QtDBus look an owner up:
// the provider's signals are subscribed to on its object path from any
// sender, and the receiver keeps those that isFrom() the owner.
class GeoclueProviderReference : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Unreferenced,  // nothing sent yet
        Referencing,   // "AddReference" sent to the name; the process that gets it not yet known
        Held,          // owner() holds the reference, answered or not
        Lost,          // refused, or its process left the bus, or this process lost the bus
    };
    Q_ENUM(State)

    GeoclueProviderReference(const QString &service, const QString &path, QObject *parent = nullptr);
    // Gives the reference back, unless it was lost.
    ~GeoclueProviderReference() override;

    State state() const { return currentState; }
    QString service() const { return providerService; }
    QString path() const { return providerPath; }
    // The unique name of the process that holds the reference; empty until resolved().
    QString owner() const;
    // True for a message that the process holding the reference sent.
    bool isFrom(const QDBusMessage &message) const;

    // Subscribes the receiver's slot, whose last parameter is the
    // QDBusMessage, to a signal of the provider's object that has exactly
    // the given D-Bus signature.
    bool connectSignal(const char *interface, const char *member, const char *signature,
                       QObject *receiver, const char *slot) const;
    bool disconnectSignal(const char *interface, const char *member, const char *signature,
                          QObject *receiver, const char *slot) const;

    // Takes the reference: the caller subscribes to the provider's signals
    // first, so that no report sent in answer to the reference is missed.
    void addReference();
    // A call on the provider's object: to the owner once resolved(); before
    // that to the name, right behind the reference, so that the process
    // that takes the reference answers it.
    QDBusPendingCall call(const char *interface, const char *member, const QVariantList &arguments = {}) const;

Q_SIGNALS:
    // Held: owner() is known.
    void resolved();
    // Lost. Told once.
    void lost();

private:
    void referenceFinished(QDBusPendingCallWatcher *watcher);
    void ownerKnown();
    void ownerLeft();
    void markLost();
    void setState(State state);

    QString providerService;
    QString providerPath;
    // Made with the reference; null while Unreferenced.
    BusNameOwner *referenceOwner = nullptr;
    State currentState = State::Unreferenced;
};

#endif // GEOCLUEPROVIDERREFERENCE_H
