// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef IDLEBENCHMARK_H
#define IDLEBENCHMARK_H

#include "benchmark.h"

#include <memory>

// 7. A process with both sources started and no reports, against one
// without sources measured alike: what the sources cost while nothing
// happens. Both measure between start() and finish(), while the first-fix
// and cycle benchmarks run, which send no reports and touch none of their
// names.
class IdleBenchmark : public Benchmark
{
public:
    using Benchmark::Benchmark;

    bool start(QString *error);
    bool finish(QString *error);

private:
    std::unique_ptr<ReceiverProcess> m_plugin;
    std::unique_ptr<ReceiverProcess> m_none;
};

#endif // IDLEBENCHMARK_H
