// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef THROUGHPUTBENCHMARK_H
#define THROUGHPUTBENCHMARK_H

#include "benchmark.h"

// 2. As fast as the emitter can; each receiver alone, in the order
// raw, baseline, plugin, plugin, baseline, raw (three times), so that drift over
// the runs favours none. Reports per second are bound by the bus daemon and
// QtDBus's own thread for every receiver; what the plugin decides is the
// main thread's CPU per report, which the verdict is on.
class ThroughputBenchmark : public Benchmark
{
public:
    using Benchmark::Benchmark;

    bool run(QString *error);
};

#endif // THROUGHPUTBENCHMARK_H
