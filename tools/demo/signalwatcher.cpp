// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "signalwatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// The handler writes to s_sockets[0]; the notifier on s_sockets[1] then wakes readSignal(), which
// emits signalled() from the event loop. The pair has to exist before a handler is installed, so
// watch() refuses when the constructor could not make it.
int SignalWatcher::s_sockets[2] = {-1, -1};

SignalWatcher::SignalWatcher(QObject *parent)
    : QObject(parent)
{
    // Non-blocking at both ends: a full socket cannot hang the handler, and readSignal() can read
    // until nothing is left.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_sockets) != 0)
        return;
    m_notifier = new QSocketNotifier(s_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::readSignal);
}

SignalWatcher::~SignalWatcher()
{
    for (int &socket : s_sockets) {
        if (socket >= 0)
            ::close(socket);
        // The static array outlives the watcher; -1 keeps a later write off a reused descriptor
        // number.
        socket = -1;
    }
}

bool SignalWatcher::watch(int signalNumber)
{
    if (!m_notifier)
        return false;
    struct sigaction action = {};
    action.sa_handler = &SignalWatcher::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(signalNumber, &action, nullptr) == 0;
}

void SignalWatcher::readSignal()
{
    unsigned char number = 0;
    // One wake-up may stand for several signals, so every waiting byte is read.
    while (::read(s_sockets[1], &number, 1) == 1)
        emit signalled(number);
}

// Only async-signal-safe calls here.
void SignalWatcher::handle(int signalNumber)
{
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    const ssize_t written = ::write(s_sockets[0], &number, 1);
    (void)written;
}
