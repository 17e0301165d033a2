// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "benchmark.h"

#include <cstdio>

// Keeps references to the caller's launcher and report, which must outlive the benchmark, and
// flushes each progress line so that it shows at once.
Benchmark::Benchmark(const Context &context)
    : m_receivers(context.receivers), m_report(context.report), m_quick(context.quick), m_scratch(context.scratch)
{
}

void Benchmark::progress(const QString &text)
{
    std::fprintf(stderr, "bench: %s\n", qPrintable(text));
    std::fflush(stderr);
}
