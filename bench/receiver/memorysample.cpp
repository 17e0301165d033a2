// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "memorysample.h"

#include <QtCore/QFile>

// Picks three figures, in KiB, out of this process's own status file; a figure not found there
// stays 0.
MemorySample MemorySample::take()
{
    MemorySample sample;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return sample;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // simplified() turns tabs and runs of spaces into single spaces, so "VmRSS:\t  5120 kB"
        // has 5120 as its second word.
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2)
            continue;
        if (words.at(0) == "VmRSS:")
            sample.rssKiB = words.at(1).toLongLong();
        else if (words.at(0) == "VmHWM:")
            sample.peakKiB = words.at(1).toLongLong();
        else if (words.at(0) == "RssAnon:")
            sample.anonKiB = words.at(1).toLongLong();
    }
    return sample;
}
