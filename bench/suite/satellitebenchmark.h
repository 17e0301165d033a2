// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef SATELLITEBENCHMARK_H
#define SATELLITEBENCHMARK_H

#include "benchmark.h"

// 4. Satellites, typed relay: raw, baseline and plugin at once, each round
// in another order; latency to the in-use list and main-thread CPU. Then
// reports far larger than any receiver sees.
class SatelliteBenchmark : public Benchmark
{
public:
    using Benchmark::Benchmark;

    bool run(QString *error);

private:
    bool rounds(QString *error);
    bool largeReports(QString *error);
};

#endif // SATELLITEBENCHMARK_H
