// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "sentencepipe.h"

#include <cstring>

// Queues the bytes given to feed and serves them through QIODevice's read calls, open for reading
// from construction on.
SentencePipe::SentencePipe(QObject *parent)
    : QIODevice(parent)
{
    open(QIODevice::ReadOnly);
}

void SentencePipe::feed(const QByteArray &data)
{
    m_pending += data;
    emit readyRead();
}

bool SentencePipe::isSequential() const
{
    return true;
}

qint64 SentencePipe::bytesAvailable() const
{
    // Bytes QIODevice has buffered have already left m_pending, so none is counted twice.
    return m_pending.size() + QIODevice::bytesAvailable();
}

// QIODevice only knows about the bytes it has buffered itself.
bool SentencePipe::canReadLine() const
{
    return m_pending.contains('\n') || QIODevice::canReadLine();
}

qint64 SentencePipe::readData(char *data, qint64 maxSize)
{
    // With nothing queued this returns 0, which means no data yet, where -1 would report an error
    // or the end.
    const qint64 size = qMin(maxSize, qint64(m_pending.size()));
    std::memcpy(data, m_pending.constData(), size_t(size));
    m_pending.remove(0, int(size));
    return size;
}

qint64 SentencePipe::writeData(const char *, qint64)
{
    return -1;
}
