// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef MEMORYBENCHMARK_H
#define MEMORYBENCHMARK_H

#include "benchmark.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QStringList>

// 5. Peak resident memory of a client, in two steps that other benchmarks
// may run between: over many reports, then over many cycles of both
// sources, which also writes the section.
class MemoryBenchmark : public Benchmark
{
public:
    using Benchmark::Benchmark;

    bool reports(QString *error);
    bool cycles(QString *error);

private:
    bool windowed(QString *error);
    bool floods(QString *error);

    QJsonObject m_json;
    QList<QStringList> m_reportRows;
    QList<QStringList> m_floodRows;
};

#endif // MEMORYBENCHMARK_H
