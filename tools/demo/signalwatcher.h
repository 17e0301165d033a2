// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef SIGNALWATCHER_H
#define SIGNALWATCHER_H

#include <QObject>

class QSocketNotifier;

// Turns Unix signals (Ctrl-C's SIGINT, SIGTERM) into a Qt signal on the event
// loop: the handler only writes the signal's number into a socket pair.
class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    bool watch(int signalNumber);

signals:
    void signalled(int signalNumber);

private slots:
    void readSignal();

private:
    static void handle(int signalNumber);

    static int s_sockets[2]; // one watcher per process: a handler has no context
    QSocketNotifier *m_notifier = nullptr;
};

#endif
