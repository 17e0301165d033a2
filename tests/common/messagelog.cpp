// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "messagelog.h"

#include <QtCore/QMutex>

namespace {
QMutex mutex;
QList<MessageLog::Entry> captured;
MessageLog *active = nullptr;
// The static handler() cannot reach m_previous, so the handler to pass messages on to is kept here
// too.
QtMessageHandler passOn = nullptr;
} // namespace

MessageLog::MessageLog()
{
    QMutexLocker locker(&mutex);
    Q_ASSERT(!active);
    captured.clear();
    active = this;
    // Installed with the mutex held: a message from another thread waits in handler() until passOn
    // is set.
    m_previous = qInstallMessageHandler(&MessageLog::handler);
    passOn = m_previous;
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(m_previous);
    QMutexLocker locker(&mutex);
    active = nullptr;
    captured.clear();
}

QList<MessageLog::Entry> MessageLog::entries() const
{
    QMutexLocker locker(&mutex);
    return captured;
}

QStringList MessageLog::texts(QtMsgType type, const QString &category) const
{
    QStringList result;
    // Works on a copy, so the mutex is free again during the filtering.
    const QList<Entry> all = entries();
    for (const Entry &entry : all) {
        if (entry.type == type && (category.isEmpty() || entry.category == category))
            result.append(entry.text);
    }
    return result;
}

void MessageLog::clear()
{
    QMutexLocker locker(&mutex);
    captured.clear();
}

void MessageLog::handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QtMessageHandler next = nullptr;
    {
        QMutexLocker locker(&mutex);
        captured.append({type, QString::fromLatin1(context.category ? context.category : "default"), text});
        // Copied under the lock but called after it is released: the mutex is not recursive, so a
        // next handler that logs a message itself would otherwise deadlock.
        next = passOn;
    }
    if (next)
        next(type, context, text);
}
