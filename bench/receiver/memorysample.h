// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef MEMORYSAMPLE_H
#define MEMORYSAMPLE_H

#include <QtCore/QtGlobal>

// This process's resident set now and at its peak, from /proc/self/status.
class MemorySample
{
public:
    static MemorySample take();

    qint64 rssKiB = 0;
    qint64 peakKiB = 0;
    qint64 anonKiB = 0;  // the part of rssKiB that is the process's own memory, not mapped files
};

#endif // MEMORYSAMPLE_H
