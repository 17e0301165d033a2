// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "benchsuite.h"

#include "costbenchmark.h"
#include "firstfixbenchmark.h"
#include "idlebenchmark.h"
#include "latencybenchmark.h"
#include "memorybenchmark.h"
#include "satellitebenchmark.h"
#include "throughputbenchmark.h"

#include <QtCore/QThread>

// Runs the chosen benchmarks in a fixed order against one launcher and one report, then hands out
// that report as a table, JSON and an overall verdict. run() stops at the first benchmark that
// fails, and what earlier ones put in the report stays there. table(), json() and targetsMet()
// read the same report, so they mean something only after run().
BenchSuite::BenchSuite(const Options &options)
    : m_options(options), m_receivers(options.receiver, options.plugins, options.scratch)
{
}

BenchSuite::~BenchSuite() = default;

bool BenchSuite::run(QString *error)
{
    m_report.addResult(QStringLiteral("machine"),
                       QJsonObject {{QStringLiteral("cores"), QThread::idealThreadCount()},
                                    {QStringLiteral("qt"), QLatin1String(qVersion())},
                                    {QStringLiteral("quick"), m_options.quick}});
    // Holds references to this suite's launcher and report, so all the benchmarks below write to
    // one report.
    const Benchmark::Context context {m_receivers, m_report, m_options.quick, m_options.scratch};
    LatencyBenchmark latency(context);
    ThroughputBenchmark throughput(context);
    CostBenchmark cost(context);
    SatelliteBenchmark satellites(context);
    MemoryBenchmark memory(context);
    IdleBenchmark idle(context);
    FirstFixBenchmark firstFix(context);
    // The idle processes measure while the benchmarks that send no reports run.
    const QString memoryName = QStringLiteral("memory"), idleName = QStringLiteral("idle");
    // One chain of && and ||: a benchmark that isn't wanted counts as passed, and a failure skips
    // all that follow. Memory and idle are split in two so that idle.start() comes after the last
    // memory reports, while memory.cycles() and firstFix.run() fall between it and idle.finish().
    // Moving a benchmark that sends reports into that span would disturb the idle figures.
    return (!wanted(QStringLiteral("latency")) || latency.run(error))
           && (!wanted(QStringLiteral("throughput")) || throughput.run(error))
           && (!wanted(QStringLiteral("cost")) || cost.run(error))
           && (!wanted(QStringLiteral("satellites")) || satellites.run(error))
           && (!wanted(memoryName) || memory.reports(error)) && (!wanted(idleName) || idle.start(error))
           && (!wanted(memoryName) || memory.cycles(error))
           && (!wanted(QStringLiteral("first-fix")) || firstFix.run(error)) && (!wanted(idleName) || idle.finish(error));
}

QStringList BenchSuite::names()
{
    // These must match the names that run() passes to wanted(), or choosing one would run nothing.
    return {QStringLiteral("latency"), QStringLiteral("throughput"), QStringLiteral("cost"), QStringLiteral("satellites"),
            QStringLiteral("memory"), QStringLiteral("first-fix"), QStringLiteral("idle")};
}

bool BenchSuite::wanted(const QString &name) const
{
    return m_options.only.isEmpty() || m_options.only.contains(name);
}

QString BenchSuite::table() const
{
    return m_report.toString();
}

QJsonObject BenchSuite::json() const
{
    return m_report.toJson();
}

bool BenchSuite::targetsMet() const
{
    return m_report.targetsMet();
}
