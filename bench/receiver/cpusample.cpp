// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "cpusample.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace {

// Takes snapshots of a process's threads from /proc, keyed by thread id, and subtracts an earlier
// snapshot from a later one. take() lists the thread directories and reads each one's files;
// since() and totalNs() then work on the stored map alone. When nothing can be read, the map stays
// empty and isValid() is false.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

quint64 switchesIn(const QByteArray &status)
{
    quint64 switches = 0;
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
            switches += line.mid(line.indexOf(':') + 1).trimmed().toULongLong();
    }
    return switches;
}

} // namespace

CpuSample CpuSample::take(qint64 pid, bool withSwitches)
{
    CpuSample sample;
    if (pid <= 0)
        return sample;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList ids = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &id : ids) {
        const QByteArray stat = readAll(tasks + QLatin1Char('/') + id + QStringLiteral("/schedstat"));
        // A thread can end between the listing and this read, so one without figures is left out.
        if (stat.isEmpty())
            continue;
        Thread thread;
        // The first field of schedstat is the time on the CPU in ns: "5000 300 12" gives 5000.
        thread.ns = stat.split(' ').first().toULongLong();
        thread.name = QString::fromLocal8Bit(readAll(tasks + QLatin1Char('/') + id + QStringLiteral("/comm")).trimmed());
        if (withSwitches)
            thread.switches = switchesIn(readAll(tasks + QLatin1Char('/') + id + QStringLiteral("/status")));
        sample.m_threads.insert(id.toLongLong(), thread);
    }
    return sample;
}

quint64 CpuSample::totalNs() const
{
    quint64 total = 0;
    for (const Thread &thread : m_threads)
        total += thread.ns;
    return total;
}

QMap<qint64, CpuSample::Thread> CpuSample::since(const CpuSample &earlier) const
{
    QMap<qint64, Thread> spent;
    for (auto it = m_threads.cbegin(); it != m_threads.cend(); ++it) {
        Thread thread = it.value();
        const auto before = earlier.m_threads.constFind(it.key());
        if (before != earlier.m_threads.cend()) {
            // Capped because the numbers are unsigned: if an id was reused by a newer thread, 30
            // now against 50 before gives 0 instead of wrapping around.
            thread.ns -= qMin(thread.ns, before.value().ns);
            thread.switches -= qMin(thread.switches, before.value().switches);
        }
        spent.insert(it.key(), thread);
    }
    return spent;
}
