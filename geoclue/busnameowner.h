// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef BUSNAMEOWNER_H
#define BUSNAMEOWNER_H

#include <QtCore/QObject>
#include <QtCore/QString>

#include <QtCore/QStringList>

QT_BEGIN_NAMESPACE
class QDBusMessage;
class QDBusPendingCall;
class QDBusPendingCallWatcher;
class QDBusServiceWatcher;
QT_END_NAMESPACE

// The process behind a well-known name that a call has just been sent to,
// learnt from the bus itself: a reply's sender cannot tell it (Qt 6.8 leaves
// it empty), and a peer that never answers would never tell it at all.
//
// send() watches the name's owner changes, sends the call, and asks the
// bus for the name's owner right behind it. The bus routes the call and
// answers the question in the order they were sent, so the owner it names
// is the process the call went to. A name without an owner then is one
// whose service the bus is starting for the call: the first change of
// owner seen names the process the call is delivered to, or the one that
// had it and left. QtDBus may hand over the changes before the answer,
// so they are kept until it is in.
//
//   Idle              ── send ────────────────────────▶ Asking
//   Asking            ── owner named ─────────────────▶ Known
//   Asking            ── no owner ────────────────────▶ WaitingForOwner
//   WaitingForOwner   ── the name taken or left ──────▶ Known
//   Known             ── owner left, or bus lost ─────▶ Left
//
// Once known, the owner is watched: left() tells of its exit, also of one
// that came before the watch was in place.
class BusNameOwner : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle,             // nothing sent yet
        Asking,           // the bus is asked for the name's owner
        WaitingForOwner,  // the name has no owner yet: its service is being started
        Known,            // owner() is the process behind the name
        Left,             // that process left the bus, or this process lost its bus
    };
    Q_ENUM(State)

    explicit BusNameOwner(const QString &name, QObject *parent = nullptr);

    QString name() const { return wellKnownName; }
    State state() const { return currentState; }
    // The owner's unique name, from known() on; empty before.
    QString owner() const { return ownerName; }

    // Sends `call`, addressed to name(), and learns the process it goes to.
    // `timeout` is the bus's limit for its answer, as QDBusConnection's.
    QDBusPendingCall send(const QDBusMessage &call, int timeout = -1);

Q_SIGNALS:
    void known();
    // Told once.
    void left();

private Q_SLOTS:
    void busDisconnected();

private:
    void answered(QDBusPendingCallWatcher *watcher);
    void ownerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);
    void setOwner(const QString &owner);
    void watchOwner();
    void ownerChecked(QDBusPendingCallWatcher *watcher);
    void markLeft();

    QString wellKnownName;
    QString ownerName;
    QDBusServiceWatcher *nameWatcher = nullptr;
    // The first owner change seen before the bus answered: whose name it
    // took from whom.
    QStringList firstChange;
    State currentState = State::Idle;
};

#endif // BUSNAMEOWNER_H
