// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "lateanswer.h"

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>

void handleLateAnswer(const QDBusPendingCall &call, std::function<void(const QDBusMessage &answer)> handle)
{
    // A watcher is told of an answer only if it was there when the answer
    // came: so it is made first, and an answer found in afterwards is taken
    // here. Deleting the watcher drops what it may have been told meanwhile.
    auto *watcher = new QDBusPendingCallWatcher(call);
    if (watcher->isFinished()) {
        delete watcher;
        handle(call.reply());
        return;
    }
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [handle = std::move(handle)](QDBusPendingCallWatcher *answered) {
                         answered->deleteLater();
                         handle(answered->reply());
                     });
    // What it was told while still here moves with it.
    if (QCoreApplication *application = QCoreApplication::instance())
        watcher->moveToThread(application->thread());
}
