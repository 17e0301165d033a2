// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef CPUSAMPLE_H
#define CPUSAMPLE_H

#include <QtCore/QMap>
#include <QtCore/QString>

// CPU time each thread of a process has had so far, in ns, from
// /proc/<pid>/task/*/schedstat (finer than the tick counts in stat), and
// how often each was switched out, from its status.
class CpuSample
{
public:
    struct Thread
    {
        QString name;
        quint64 ns = 0;
        quint64 switches = 0;  // context switches, voluntary and not
    };

    static CpuSample take(qint64 pid, bool withSwitches = false);

    bool isValid() const { return !m_threads.isEmpty(); }
    quint64 totalNs() const;
    // Time spent since `earlier`, per thread id; threads born since count whole.
    QMap<qint64, Thread> since(const CpuSample &earlier) const;

private:
    QMap<qint64, Thread> m_threads;
};

#endif // CPUSAMPLE_H
