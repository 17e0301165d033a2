// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "throughputbenchmark.h"

#include "benchformat.h"
#include "benchstatistics.h"
#include "receivermode.h"
#include "receiverresult.h"

#include <QtCore/QJsonArray>
#include <QtCore/QPair>

using namespace BenchFormat;
using namespace BenchStatistics;
using namespace ReceiverMode;
using namespace ReceiverResult;

// Measures what a position report costs each of three receivers when reports come as fast as they
// can, and judges the plugin by it. The receivers run one at a time, and each run is added to its
// mode's Sum, which holds totals as well as run-by-run lists. The totals give rates and core
// shares; the lists give the plugin/baseline CPU ratio. The JSON result, the targets and the table
// rows are written after the last run, so a run that fails returns false before any of them. A
// missed target still returns true.
bool ThroughputBenchmark::run(QString *error)
{
    const quint32 reports = 100000;
    // The block mirrors itself, so a steady drift weighs on each mode alike: positions 0 and 5, 1
    // and 4, 2 and 3 all average 2.5.
    const QStringList block {Raw, Baseline, Plugin, Plugin, Baseline, Raw};
    // Run to run a report's CPU time changes by a fifth here: three blocks.
    const QStringList order = m_quick ? block : block + block + block;
    struct Sum
    {
        double received = 0, lost = 0, window = 0, emitter = 0, daemon = 0, main = 0, bus = 0, wakeUps = 0;
        QJsonArray rates;
        QVector<double> mainPerRun;  // us a report, run by run
        // Total over total, not the mean of the runs' rates: 100000 reports in 2 s and 100000 in 3
        // s give 40000 a second, where the mean would be 41667.
        double rate() const { return received / window; }
        // CPU seconds over wall-clock seconds: 1.5 s spent in a 5 s window is 0.3 of a core.
        double share(double seconds) const { return seconds / window; }
        // In microseconds, over all runs together: 1.2 s for 100000 reports is 12.
        double mainPerReport() const { return main / received * 1e6; }
    };
    QMap<QString, Sum> sums;
    for (int i = 0; i < order.size(); ++i) {
        progress(QStringLiteral("throughput, run %1 of %2: %3, %4 reports flat out")
                     .arg(i + 1).arg(order.size()).arg(order.at(i)).arg(reports));
        QJsonObject result;
        const Run run {m_receivers.arguments(order.at(i), reports, 0) << QStringLiteral("--count-wakeups")};
        if (!m_receivers.alone(run, &result, error))
            return false;
        const QJsonObject r = firstRound(result);
        // The first run of a mode creates its Sum with every total at zero; later runs add to the
        // same one.
        Sum &s = sums[order.at(i)];
        s.wakeUps += number(r, "main_wakeups");
        s.received += number(r, "received");
        s.lost += lostIn(r);
        s.window += number(r, "window_s");
        s.emitter += cpuSeconds(r, QStringLiteral("emitter_s"));
        s.daemon += cpuSeconds(r, QStringLiteral("daemon_s"));
        s.main += cpuSeconds(r, QStringLiteral("receiver_main_s"));
        s.bus += threadSeconds(r, QStringLiteral("QDBusConnection"));
        s.rates.append(number(r, "delivered_per_s"));
        // One entry for each run, in run order. The pairing after the loop relies on index i being
        // the mode's i-th run.
        s.mainPerRun << mainUsPerReport(r);
    }

    QJsonObject json {{QStringLiteral("reports_per_run"), qint64(reports)},
                      {QStringLiteral("how"),
                       QStringLiteral("each receiver alone; raw, baseline, plugin, plugin, baseline, raw, ...")}};
    QMap<QString, QString> limiter;
    for (const QString &mode : {Raw, Baseline, Plugin}) {
        const Sum &s = sums[mode];
        const QList<QPair<QString, double>> loads {
            {QStringLiteral("bench-emitter"), s.share(s.emitter)},
            {QStringLiteral("dbus-daemon"), s.share(s.daemon)},
            {QStringLiteral("receiver main thread"), s.share(s.main)},
            {QStringLiteral("receiver QtDBus thread"), s.share(s.bus)}};
        QJsonObject utilisation;
        // Starts below zero so that even a load of 0 replaces it. On a tie the load listed first
        // stays.
        QPair<QString, double> busiest {QString(), -1};
        for (const auto &load : loads) {
            utilisation.insert(load.first, load.second);
            if (load.second > busiest.second)
                busiest = load;
        }
        limiter[mode] = QStringLiteral("%1 (%2% of a core)").arg(busiest.first).arg(qRound(busiest.second * 100));
        // The key is the mode's name without its first nine characters, so the names must still
        // differ after those. The CPU figure here is pooled over the runs, whereas the table shows
        // the spread of single runs.
        json.insert(mode.mid(9), QJsonObject {{QStringLiteral("delivered_per_s"), s.rate()},
                                              {QStringLiteral("runs_delivered_per_s"), s.rates},
                                              {QStringLiteral("received"), s.received},
                                              {QStringLiteral("lost"), s.lost},
                                              {QStringLiteral("main_thread_us_per_report"), s.mainPerReport()},
                                              {QStringLiteral("reports_per_wakeup"), s.received / qMax(1.0, s.wakeUps)},
                                              {QStringLiteral("cores_busy"), utilisation},
                                              {QStringLiteral("limited_by"), busiest.first}});
    }
    const Sum &raw = sums[Raw], &base = sums[Baseline], &plugin = sums[Plugin];
    // The machine's speed drifts over the runs (a system call's cost above
    // all): each plugin run is set against the baseline run beside it.
    QVector<double> cpuRatios, cpuOverRaw;
    // Within a block, index 0 pairs the baseline run at position 1 with the plugin run at 2, and
    // index 1 the plugin run at 3 with the baseline run at 4. The raw runs, at 0 and 5, lie two
    // places from their plugin run. A change to the order must keep these neighbours.
    for (int i = 0; i < plugin.mainPerRun.size() && i < base.mainPerRun.size(); ++i) {
        cpuRatios << plugin.mainPerRun[i] / base.mainPerRun[i];
        cpuOverRaw << plugin.mainPerRun[i] / raw.mainPerRun[i];
    }
    // Six ratios in a full run, two in a quick one. With six, a single disturbed pair cannot
    // decide the verdict.
    const double cpuOverBase = median(cpuRatios);
    // The highest share among the three modes, not their mean: 0.3, 0.4 and 0.6 give 0.6, which
    // misses the target. An emitter that is busy in one mode is thus not hidden by the others.
    double emitterLoad = 0;
    for (const Sum &s : sums)
        emitterLoad = qMax(emitterLoad, s.share(s.emitter));
    json.insert(QStringLiteral("main_thread_cpu_plugin_over_baseline"), spreadJson(cpuRatios));
    json.insert(QStringLiteral("delivered_plugin_over_raw"), plugin.rate() / raw.rate());
    m_report.addResult(QStringLiteral("throughput"), json);

    const bool cpuMet = m_report.addTarget(
        QStringLiteral("main-thread CPU per position report, plugin/baseline, median of run pairs"),
        QStringLiteral("<= 0.75"), cpuOverBase, cpuOverBase <= 0.75);
    const bool lostMet = m_report.addTarget(QStringLiteral("throughput run, plugin reports lost"), QStringLiteral("0"),
                                            plugin.lost, plugin.lost == 0);
    const bool emitterMet = m_report.addTarget(QStringLiteral("throughput run, emitter's share of a core"),
                                               QStringLiteral("<= 0.5"), emitterLoad, emitterLoad <= 0.5);

    // The runs are split evenly over three modes: 18 / 3 is 6 each, or 6 / 3 is 2 in a quick run.
    m_report.addSection(QStringLiteral("2. Throughput: %1 reports a run as fast as the emitter can, %2 runs each, each "
                                       "receiver alone; median of runs (least-most), plugin against the baseline run "
                                       "beside it")
                            .arg(count(reports)).arg(order.size() / 3));
    m_report.addRow({QStringLiteral("main thread CPU per report (us)"), spread(raw.mainPerRun, 2),
                     spread(base.mainPerRun, 2), spread(plugin.mainPerRun, 2), spread(cpuOverRaw, 3),
                     spread(cpuRatios, 3), QStringLiteral("<= 0.75 x baseline"), yesNo(cpuMet)});
    // Counting at least one wake-up avoids a division by zero when none was counted.
    const auto perWakeUp = [](const Sum &s) { return fixed(s.received / qMax(1.0, s.wakeUps), 1); };
    m_report.addRow({QStringLiteral("  reports per wake-up"), perWakeUp(raw), perWakeUp(base), perWakeUp(plugin)});
    // These ratios compare pooled rates, unlike the CPU row's, which are taken pair by pair.
    m_report.addRow({QStringLiteral("delivered (reports/s)"), count(raw.rate()), count(base.rate()),
                     count(plugin.rate()), ratio(plugin.rate() / raw.rate()),
                     ratio(plugin.rate() / base.rate())});
    m_report.addRow({QStringLiteral("lost"), count(raw.lost), count(base.lost), count(plugin.lost), QString(), QString(),
                     QStringLiteral("none"), yesNo(lostMet)});
    m_report.addRow({QStringLiteral("emitter CPU (share of a core)"), fixed(raw.share(raw.emitter), 3),
                     fixed(base.share(base.emitter), 3), fixed(plugin.share(plugin.emitter), 3), QString(), QString(),
                     QStringLiteral("<= 0.5"), yesNo(emitterMet)});
    m_report.addRow({QStringLiteral("dbus-daemon CPU (share of a core)"), fixed(raw.share(raw.daemon), 3),
                     fixed(base.share(base.daemon), 3), fixed(plugin.share(plugin.daemon), 3)});
    m_report.addRow({QStringLiteral("receiver main thread CPU"), fixed(raw.share(raw.main), 3),
                     fixed(base.share(base.main), 3), fixed(plugin.share(plugin.main), 3)});
    m_report.addRow({QStringLiteral("receiver QtDBus thread CPU"), fixed(raw.share(raw.bus), 3),
                     fixed(base.share(base.bus), 3), fixed(plugin.share(plugin.bus), 3)});
    m_report.addLine(QStringLiteral("reports/s are the bus's: limited by raw %1; baseline %2; plugin %3")
                         .arg(limiter[Raw], limiter[Baseline], limiter[Plugin]));
    return true;
}
