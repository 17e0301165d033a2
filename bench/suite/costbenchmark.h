// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef COSTBENCHMARK_H
#define COSTBENCHMARK_H

#include "benchmark.h"

// 3. What a report costs the receiver, paced so that each wake-up of its
// main thread handles one: instructions under callgrind (a run of reports
// less a run of none as long), main-thread CPU time, and system calls
// under strace. All of a kind's receivers listen to the same reports.
class CostBenchmark : public Benchmark
{
public:
    using Benchmark::Benchmark;

    bool run(QString *error);
};

#endif // COSTBENCHMARK_H
