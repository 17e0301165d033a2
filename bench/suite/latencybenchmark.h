// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef LATENCYBENCHMARK_H
#define LATENCYBENCHMARK_H

#include "benchmark.h"

// 1. Send to positionUpdated, paced. The receivers listen at once to the
// same reports; each round starts them in another order, since the one the
// bus daemon serves first is the fastest. The verdicts are on the median of
// the per-round ratios: pooled rounds mix those orders.
class LatencyBenchmark : public Benchmark
{
public:
    using Benchmark::Benchmark;

    bool run(QString *error);
};

#endif // LATENCYBENCHMARK_H
