// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "costbenchmark.h"

#include "benchformat.h"
#include "receivermode.h"
#include "receiverresult.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

using namespace BenchFormat;
using namespace ReceiverMode;
using namespace ReceiverResult;

namespace {

// Measures what one report costs each kind of receiver, in instructions, wake-ups, CPU time and
// system calls. run() starts the receivers of a kind twice, first with no reports and then with
// them; the difference of the two callgrind totals, divided by the reports, is the cost of one.
// The second pass adds receivers under strace and native ones for CPU time. callgrindTotal() and
// straceCount() read the tools' output files, and the figures meet in maps keyed by case name,
// from which the JSON, targets and rows are made. A failed run adds nothing to the report.
qint64 callgrindTotal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Stays -1 when the file has neither line; the caller takes that, like a total of 0, as a
    // failure.
    qint64 total = -1;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Takes the first number after the colon, so "summary: 5200 17" gives 5200. When several
        // lines match, the last one counts.
        if (line.startsWith("summary:") || line.startsWith("totals:"))
            total = line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
    }
    return total;
}

// System calls made while a round ran: on the main thread between its two
// marks, on the other threads in the same span of time (strace -ff -ttt:
// one file a thread, each line a time and a call).
struct SyscallCount
{
    // Below 0 until both marks are found, which tells a missing round from a round with no calls.
    double main = -1;
    double others = 0;
};

SyscallCount straceCount(const QString &prefix, qint64 pid)
{
    SyscallCount counted;
    const QFileInfo base(prefix);
    // The dot before the star keeps apart prefixes where one begins like the other:
    // strace.plugin.* doesn't take in strace.plugin_x.7.
    const QStringList files = QDir(base.absolutePath()).entryList({base.fileName() + QStringLiteral(".*")}, QDir::Files);
    const auto isCall = [](const QByteArray &line) {
        // strace splits a call that another thread interrupts into an "unfinished" and a "resumed"
        // line; leaving out the second counts the call once. Lines with +++ tell of an exit and
        // those with --- of a signal, neither of them a call.
        return !line.contains("resumed>") && !line.contains(" +++ ") && !line.contains(" --- ");
    };
    double begins = -1, ends = -1;
    // strace names each file after its thread's id, and the main thread's id is the process id.
    QFile main(prefix + QLatin1Char('.') + QString::number(pid));
    if (!main.open(QIODevice::ReadOnly))
        return counted;
    double calls = 0;
    while (!main.atEnd()) {
        const QByteArray line = main.readLine();
        if (line.contains("geoclue-bench-round-begins")) {
            begins = line.left(line.indexOf(' ')).toDouble();
            // Start-up calls before the mark are dropped. The calls that carry the marks aren't
            // counted either, as each takes its own branch.
            calls = 0;
        } else if (line.contains("geoclue-bench-round-ends")) {
            ends = line.left(line.indexOf(' ')).toDouble();
            break;
        } else if (begins >= 0 && isCall(line)) {
            ++calls;
        }
    }
    // Without both marks there is no span to compare the other threads against, so main stays -1
    // and the caller reports the failure.
    if (begins < 0 || ends < 0)
        return counted;
    counted.main = calls;
    for (const QString &name : files) {
        // The main thread has been counted already.
        if (name == QFileInfo(main.fileName()).fileName())
            continue;
        QFile thread(base.absolutePath() + QLatin1Char('/') + name);
        if (!thread.open(QIODevice::ReadOnly))
            continue;
        while (!thread.atEnd()) {
            const QByteArray line = thread.readLine();
            const double at = line.left(line.indexOf(' ')).toDouble();
            // The other threads write no marks, so their calls are matched by time. This works
            // because all the files' stamps come from the same clock.
            if (at >= begins && at <= ends && isCall(line))
                ++counted.others;
        }
    }
    return counted;
}

} // namespace

bool CostBenchmark::run(QString *error)
{
    struct Case
    {
        // Key of the case in all the maps below and in the JSON. The table rows find their cells
        // by a prefix and "raw", "baseline" or "plugin", so a renamed case would show zeros there.
        QString name;
        QString mode;
        bool debug;
    };
    struct Kind
    {
        QString name;
        QList<Case> cases;
        // A client under callgrind that falls behind takes two reports a
        // wake-up, which makes a report look cheaper: satellite reports,
        // ten times the work, come slower.
        quint32 reports;
        // Reports per second: 100 leaves 10 ms between reports, 20 leaves 50 ms.
        quint32 rate;
    };
    const QList<Kind> kinds {
        {QStringLiteral("position"),
         {{QStringLiteral("raw"), Raw, false},
          {QStringLiteral("baseline"), Baseline, false},
          {QStringLiteral("baseline_utc"), BaselineUtc, false},
          {QStringLiteral("plugin"), Plugin, false},
          {QStringLiteral("plugin_debug"), Plugin, true}},
         m_quick ? 300u : 1000u, 100},
        {QStringLiteral("satellite"),
         {{QStringLiteral("satellite_raw"), SatelliteRaw, false},
          {QStringLiteral("satellite_baseline"), SatelliteBaseline, false},
          {QStringLiteral("satellite_plugin"), SatellitePlugin, false}},
         m_quick ? 100u : 300u, 20}};

    QMap<QString, double> instructions, perWakeUp, cpu, syscallsMain, syscallsOthers;
    QJsonObject json;
    for (const Kind &kind : kinds) {
        const QList<Case> &cases = kind.cases;
        const quint32 reports = kind.reports, rate = kind.rate;
        // How long sending the reports takes, in milliseconds: 1000 reports at 100/s make 10000,
        // and 300 at 20/s make 15000. The run without reports idles as long, so start-up and work
        // driven by time cancel out in the difference.
        const quint32 idleMs = reports * 1000 / rate;
        json.insert(kind.name, QJsonObject {{QStringLiteral("reports"), qint64(reports)},
                                            {QStringLiteral("rate_per_s"), qint64(rate)}});
        QMap<QString, qint64> idleTotal;
        // The pass without reports must come first, since the second subtracts the totals it
        // leaves in idleTotal.
        for (int withReports = 0; withReports < 2; ++withReports) {
            progress(QStringLiteral("cost: %1 and the others of its kind, %2 reports at %3/s%4")
                         .arg(cases.first().name).arg(withReports ? reports : 0).arg(rate)
                         .arg(withReports ? QStringLiteral(", natively, under callgrind and under strace")
                                          : QStringLiteral(", under callgrind")));
            QList<Run> runs;
            QStringList caseOf;
            for (const Case &c : cases) {
                Run run {m_receivers.arguments(c.mode, withReports ? reports : 0, rate)
                             << QStringLiteral("--count-wakeups"),
                         c.debug};
                if (!withReports)
                    run.arguments << QStringLiteral("--idle-ms") << QString::number(idleMs);
                // The pass number in the name keeps the second pass from writing over the first
                // one's file.
                run.callgrindOut = m_scratch + QStringLiteral("/callgrind.%1.%2").arg(c.name).arg(withReports);
                runs << run;
                caseOf << c.name;
            }
            // Time and system calls for the receivers the targets compare.
            if (withReports) {
                // Raw, baseline and plugin remain once the debug and UTC cases are skipped. The
                // position kind thus has 5 receivers under callgrind, 3 under strace and 3 native
                // ones, 11 in all, listening to the same reports.
                for (const Case &c : cases) {
                    if (c.debug || c.mode == BaselineUtc)
                        continue;
                    Run traced {m_receivers.arguments(c.mode, reports, rate) << QStringLiteral("--mark-syscalls")};
                    traced.straceOut = m_scratch + QStringLiteral("/strace.%1").arg(c.name);
                    runs << traced;
                    // caseOf grows in step with runs, as the results are matched to their case by
                    // index.
                    caseOf << c.name;
                }
                // The native ones last: the last one starts the round.
                for (const Case &c : cases) {
                    if (c.debug || c.mode == BaselineUtc)
                        continue;
                    runs << Run {m_receivers.arguments(c.mode, reports, rate)};
                    caseOf << c.name;
                }
            }
            QList<QJsonObject> results;
            if (!m_receivers.together(runs, &results, error))
                return false;
            for (int i = 0; i < results.size(); ++i) {
                const Run &run = runs.at(i);
                const QString &name = caseOf.at(i);
                const QJsonObject r = firstRound(results.at(i));
                // The figures are divided by the number of reports asked for, so a receiver that
                // missed some would look cheaper than it is.
                if (withReports && number(r, "received") != reports) {
                    *error = QStringLiteral("%1 got %2 of %3 reports").arg(name).arg(number(r, "received")).arg(reports);
                    return false;
                }
                // Which output file is set tells how a receiver ran: callgrind, strace or, with
                // neither, natively. The last two occur only in the pass with reports.
                if (!run.callgrindOut.isEmpty()) {
                    const qint64 total = callgrindTotal(run.callgrindOut);
                    if (total <= 0) {
                        *error = QStringLiteral("no instruction count in %1").arg(run.callgrindOut);
                        return false;
                    }
                    if (!withReports) {
                        idleTotal[name] = total;
                    } else {
                        // With totals of 52,000,000 and 12,000,000 instructions and 1000 reports,
                        // a report costs 40,000.
                        instructions[name] = double(total - idleTotal[name]) / reports;
                        // Near 1 when the pace held; 1000 reports in 500 wake-ups give 2, a sign
                        // that the receiver fell behind and its instruction count is flattered.
                        // The lower bound of 1 avoids dividing by zero.
                        perWakeUp[name] = reports / qMax(1.0, number(r, "main_wakeups"));
                    }
                } else if (!run.straceOut.isEmpty()) {
                    // The process id is in the result itself, not in its round.
                    const SyscallCount calls = straceCount(run.straceOut, qint64(number(results.at(i), "pid")));
                    if (calls.main < 0) {
                        *error = QStringLiteral("no marked round in %1.*").arg(run.straceOut);
                        return false;
                    }
                    syscallsMain[name] = calls.main / reports;
                    syscallsOthers[name] = calls.others / reports;
                } else {
                    cpu[name] = mainUsPerReport(r);
                }
            }
        }
        for (const Case &c : cases) {
            QJsonObject one {{QStringLiteral("instructions_per_report"), instructions[c.name]},
                             {QStringLiteral("reports_per_wakeup"), perWakeUp[c.name]}};
            // The debug and UTC cases ran only under callgrind. Without this test, operator[]
            // would add zeros for them that look like measurements.
            if (cpu.contains(c.name)) {
                one.insert(QStringLiteral("main_thread_cpu_us_per_report"), cpu[c.name]);
                one.insert(QStringLiteral("main_thread_syscalls_per_report"), syscallsMain[c.name]);
                one.insert(QStringLiteral("other_threads_syscalls_per_report"), syscallsOthers[c.name]);
            }
            json.insert(c.name, one);
        }
    }

    const double raw = instructions[QStringLiteral("raw")], base = instructions[QStringLiteral("baseline")];
    const double utc = instructions[QStringLiteral("baseline_utc")], plugin = instructions[QStringLiteral("plugin")];
    const double debug = instructions[QStringLiteral("plugin_debug")];
    const double satRaw = instructions[QStringLiteral("satellite_raw")];
    const double satBase = instructions[QStringLiteral("satellite_baseline")];
    const double satPlugin = instructions[QStringLiteral("satellite_plugin")];
    json.insert(QStringLiteral("plugin_over_baseline"), plugin / base);
    json.insert(QStringLiteral("satellite_plugin_over_baseline"), satPlugin / satBase);
    m_report.addResult(QStringLiteral("cost"), json);

    // The target is added before its row because the row shows the verdict. 38,000 instructions
    // against a baseline of 40,000 give 0.95, which meets 0.97.
    const bool positionMet = m_report.addTarget(QStringLiteral("instructions per position report, plugin/baseline"),
                                                QStringLiteral("<= 0.97"), plugin / base, plugin / base <= 0.97);
    const bool satelliteMet
        = m_report.addTarget(QStringLiteral("instructions per satellite report, plugin/baseline"),
                             QStringLiteral("<= 0.85"), satPlugin / satBase, satPlugin / satBase <= 0.85);

    const auto row = [&](const QString &figure, const QString &prefix, const QMap<QString, double> &values, int decimals,
                         const QString &limit = QString(), const QString &met = QString()) {
        // value() gives 0 for a missing case and leaves the map alone, and the ratio cells below
        // stay blank where they would divide by 0.
        const double r = values.value(prefix + QStringLiteral("raw"));
        const double b = values.value(prefix + QStringLiteral("baseline"));
        const double p = values.value(prefix + QStringLiteral("plugin"));
        // No decimals means a whole count with commas, as for instructions; otherwise the value is
        // shown with that many decimals.
        const auto cell = [decimals](double v) { return decimals ? fixed(v, decimals) : count(v); };
        m_report.addRow({figure, cell(r), cell(b), cell(p), r > 0 ? ratio(p / r) : QString(),
                         b > 0 ? ratio(p / b) : QString(), limit, met});
    };
    m_report.addSection(QStringLiteral("3. Cost per report, paced (%1 positions at %2/s, %3 satellite reports at "
                                       "%4/s): instructions under callgrind less a run of none as long, system calls "
                                       "under strace")
                            .arg(count(kinds.at(0).reports)).arg(kinds.at(0).rate).arg(count(kinds.at(1).reports))
                            .arg(kinds.at(1).rate));
    row(QStringLiteral("position: instructions"), QString(), instructions, 0, QStringLiteral("<= 0.97 x baseline"),
        yesNo(positionMet));
    // Shows what debug output adds, as a row of its own with no target; the cells after the last
    // one given are left out.
    m_report.addRow({QStringLiteral("  the same, debug output on"), QString(), QString(), count(debug),
                     ratio(debug / raw), ratio(debug / base)});
    // The ratio stands in the target column, in brackets, since it is a figure for comparison and
    // has no verdict.
    m_report.addRow({QStringLiteral("  baseline with a UTC timestamp"), QString(), count(utc), QString(), QString(),
                     QString(), QStringLiteral("(%1 x baseline)").arg(ratio(utc / base))});
    row(QStringLiteral("  main thread CPU (us)"), QString(), cpu, 2);
    row(QStringLiteral("  main thread system calls"), QString(), syscallsMain, 2);
    row(QStringLiteral("  other threads' system calls"), QString(), syscallsOthers, 2);
    row(QStringLiteral("  reports per wake-up"), QString(), perWakeUp, 2);
    row(QStringLiteral("satellites (64/32): instructions"), QStringLiteral("satellite_"), instructions, 0,
        QStringLiteral("<= 0.85 x baseline"), yesNo(satelliteMet));
    row(QStringLiteral("  main thread CPU (us)"), QStringLiteral("satellite_"), cpu, 2);
    row(QStringLiteral("  main thread system calls"), QStringLiteral("satellite_"), syscallsMain, 2);
    row(QStringLiteral("  other threads' system calls"), QStringLiteral("satellite_"), syscallsOthers, 2);
    row(QStringLiteral("  reports per wake-up"), QStringLiteral("satellite_"), perWakeUp, 2);
    // Baseline over raw is the part of the cost above plain receiving that the baseline bears too,
    // so it puts the plugin's own ratio to raw in proportion.
    m_report.addLine(QStringLiteral("baseline/raw = %1 (positions), %2 (satellites): what building and emitting the "
                                    "values costs any plugin")
                         .arg(ratio(base / raw), ratio(satBase / satRaw)));
    m_report.addLine(QStringLiteral("paced, CPU time is mostly the wake-up's and varies with the receiver's place in "
                                    "the bus daemon's order; section 2 has it per report flat out"));
    return true;
}
