// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef FIRSTFIXBENCHMARK_H
#define FIRSTFIXBENCHMARK_H

#include "benchmark.h"

// 6. From startUpdates() to the first fix, in fresh processes (cold: the
// first source of the process) and again in the same process (warm),
// without and with a last-known-position file, against a raw client that
// makes the same calls, each sent as soon as it can be.
class FirstFixBenchmark : public Benchmark
{
public:
    using Benchmark::Benchmark;

    bool run(QString *error);
};

#endif // FIRSTFIXBENCHMARK_H
