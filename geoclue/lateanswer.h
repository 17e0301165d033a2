// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef LATEANSWER_H
#define LATEANSWER_H

#include <QtCore/QtGlobal>

#include <functional>

QT_BEGIN_NAMESPACE
class QDBusMessage;
class QDBusPendingCall;
QT_END_NAMESPACE

// Hands the answer to a call whose caller is gone to `handle`, on the
// application's main thread, whenever it comes: what the answer took (a
// reference, a master client) must still be given back, even if the
// caller's thread has ended and will never run its event loop again. At
// once, on this thread, if the answer is in already.
void handleLateAnswer(const QDBusPendingCall &call, std::function<void(const QDBusMessage &answer)> handle);

#endif // LATEANSWER_H
