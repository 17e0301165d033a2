// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef BENCHMARK_H
#define BENCHMARK_H

#include "benchreport.h"
#include "receiverlauncher.h"

#include <QtCore/QString>

// What every benchmark works with: the receivers it starts, the report its
// figures and verdicts go to, and how long a run the suite was asked for.
class Benchmark
{
public:
    struct Context
    {
        ReceiverLauncher &receivers;
        BenchReport &report;
        bool quick;       // fewer reports, rounds and cycles
        QString scratch;  // a directory of the suite's own for files
    };

    explicit Benchmark(const Context &context);

protected:
    using Run = ReceiverLauncher::Run;

    // What runs now, on standard error: a whole suite takes minutes.
    static void progress(const QString &text);

    ReceiverLauncher &m_receivers;
    BenchReport &m_report;
    const bool m_quick;
    const QString m_scratch;
};

#endif // BENCHMARK_H
