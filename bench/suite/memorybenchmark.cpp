// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "memorybenchmark.h"

#include "benchformat.h"
#include "benchstatistics.h"
#include "receivermode.h"
#include "receiverresult.h"

#include <QtCore/QJsonArray>

#include <utility>

using namespace BenchFormat;
using namespace ReceiverMode;
using namespace ReceiverResult;

namespace {

// The peak resident set over a run's samples.
struct PeakGrowth
{
    double first = 0;
    double last = 0;
    qint64 firstAfter = 0;          // reports or cycles before the first sample
    double perHundredThousand = 0;  // KiB, once warm
};

// samples: objects with "after" and "peak_kib"; "once warm" is the second
// half of the total.
PeakGrowth peakGrowth(const QJsonArray &samples, double total)
{
    PeakGrowth growth;
    QVector<double> x, y;
    for (int i = 0; i < samples.size(); ++i) {
        const QJsonObject m = samples.at(i).toObject();
        const double after = number(m, "after"), peak = number(m, "peak_kib");
        if (i == 0) {
            growth.first = peak;
            growth.firstAfter = qint64(after);
        }
        growth.last = peak;
        if (after >= total / 2) {
            x << after;
            y << peak;
        }
    }
    growth.perHundredThousand = BenchStatistics::slope(x, y) * 100000;
    return growth;
}

} // namespace

// Peak resident memory over many reports, sampled along the way, at most a
// window ahead of the client; then a flood with no window, where reports
// queue up wherever the receiver is slower than the bus.
bool MemoryBenchmark::reports(QString *error)
{
    return windowed(error) && floods(error);
}

bool MemoryBenchmark::windowed(QString *error)
{
    const quint32 reportsPerRound = 100000;
    const quint32 rounds = m_quick ? 4 : 10;
    // Growth allowed once warm: under a byte a report, less than any object
    // left behind would take, more than the allocator's own settling.
    const double reportLimitKiB = 64;
    // Flat out, reports would queue up in the client whenever it stalls and
    // grow its peak with what says nothing of the plugin: the emitter stays
    // at most a window ahead of what the client has.
    const quint32 window = 200;

    const QString fed = QStringLiteral("memory-reports"), fedRaw = QStringLiteral("memory-reports-raw");
    QMap<QString, PeakGrowth> growth;
    QMap<QString, double> lost;
    for (const QString &mode : {fedRaw, fed}) {
        progress(QStringLiteral("memory: %1 reports, %2, %3 rounds")
                     .arg(reportsPerRound * rounds).arg(mode).arg(rounds));
        QJsonObject reports;
        QStringList args = m_receivers.arguments(mode, reportsPerRound, 0);
        args << QStringLiteral("--rounds") << QString::number(rounds) << QStringLiteral("--window")
             << QString::number(window);
        if (!m_receivers.alone(Run {args}, &reports, error))
            return false;
        QJsonArray samples;
        for (const QJsonValue &value : reports.value(QStringLiteral("rounds")).toArray()) {
            const QJsonObject r = value.toObject();
            lost[mode] += lostIn(r);
            samples.append(r.value(QStringLiteral("memory")).toObject());
        }
        growth[mode] = peakGrowth(samples, double(reportsPerRound) * rounds);
        const double perHundredThousand = growth[mode].perHundredThousand;
        m_json.insert(mode == fed ? QStringLiteral("reports") : QStringLiteral("reports_raw"),
                      QJsonObject {{QStringLiteral("window"), qint64(window)},
                                   {QStringLiteral("samples"), samples},
                                   {QStringLiteral("lost"), lost[mode]},
                                   {QStringLiteral("peak_growth_kib_per_100000_second_half"), perHundredThousand}});
    }
    const PeakGrowth plugin = growth.value(fed), raw = growth.value(fedRaw);
    const bool reportsMet = m_report.addTarget(QStringLiteral("peak RSS growth per 100,000 reports, second half (KiB)"),
                                               QStringLiteral("<= %1").arg(reportLimitKiB), plugin.perHundredThousand,
                                               plugin.perHundredThousand <= reportLimitKiB && lost[fed] == 0);
    m_reportRows << QStringList {QStringLiteral("after %1 / %2 reports")
                                     .arg(count(plugin.firstAfter), count(reportsPerRound * rounds)),
                                 QStringLiteral("%1 / %2").arg(count(raw.first), count(raw.last)), QString(),
                                 QStringLiteral("%1 / %2").arg(count(plugin.first), count(plugin.last))};
    m_reportRows << QStringList {QStringLiteral("  growth per 100,000, second half"), fixed(raw.perHundredThousand, 1),
                                 QString(), fixed(plugin.perHundredThousand, 1), QString(), QString(),
                                 QStringLiteral("<= %1 KiB").arg(reportLimitKiB), yesNo(reportsMet)};
    return true;
}

// Where does a receiver slower than the bus keep what it has not handled
// yet? QtDBus's thread reads every message off the socket and queues it for
// the main thread; a queue of the plugin's own would show as memory beyond
// the baseline's for as many reports waiting. The flood is as fast as the
// bus delivers; slowed by a busy slot, baseline and plugin fall behind it
// alike.
bool MemoryBenchmark::floods(QString *error)
{
    const quint32 flood = m_quick ? 100000 : 500000;
    // Slowed, fewer: Qt 5's QtDBus stops reading a connection for good once
    // libdbus holds its limit of messages not yet handled (about 440 MB of
    // client here), which a slowed flood of 500,000 can reach.
    const int slowUs = 15;
    const quint32 slowFlood = flood * 3 / 5;
    struct Flood
    {
        QString key;
        QString mode;
        int busyUs;
        quint32 reports;
    };
    const QList<Flood> floods {{QStringLiteral("raw"), Raw, 0, flood},
                               {QStringLiteral("baseline"), Baseline, 0, flood},
                               {QStringLiteral("plugin"), Plugin, 0, flood},
                               {QStringLiteral("baseline_slowed"), Baseline, slowUs, slowFlood},
                               {QStringLiteral("plugin_slowed"), Plugin, slowUs, slowFlood}};
    QMap<QString, double> peakMiB, backlog, perQueued, rate, floodLost;
    QStringList stalled;
    QJsonObject floodJson {{QStringLiteral("reports"), qint64(flood)},
                           {QStringLiteral("slowed_reports"), qint64(slowFlood)},
                           {QStringLiteral("slowed_by_us"), slowUs}};
    for (const Flood &f : floods) {
        progress(QStringLiteral("memory: a flood of %1 reports, %2, no window").arg(f.reports).arg(f.key));
        QJsonObject result;
        const Run run {m_receivers.arguments(f.mode, f.reports, 0) << QStringLiteral("--sample-memory")
                                                                   << QStringLiteral("--busy-us")
                                                                   << QString::number(f.busyUs)};
        if (!m_receivers.alone(run, &result, error))
            return false;
        const QJsonObject r = firstRound(result);
        const double before = number(r.value(QStringLiteral("memory_before")).toObject(), "rss_kib");
        const double peak = number(r.value(QStringLiteral("memory_after")).toObject(), "peak_kib");
        const double latencyS = number(r.value(QStringLiteral("latency")).toObject(), "max_any_us") / 1e6;
        rate[f.key] = number(r, "delivered_per_s");
        peakMiB[f.key] = (peak - before) / 1024;
        // Reports waiting at the worst, when the last is sent: those the
        // receiver, at its pace over the run, had not handled by then.
        const double sendS = number(r, "emitter_send_s"), windowS = number(r, "window_s");
        backlog[f.key] = windowS > sendS ? f.reports * (1 - sendS / windowS) : 0;
        if (r.value(QStringLiteral("connection_stalled")).toBool())
            stalled << f.key;
        perQueued[f.key] = backlog[f.key] > 10000 ? (peak - before) * 1024 / backlog[f.key] : 0;
        floodLost[f.key] = lostIn(r);
        floodJson.insert(f.key, QJsonObject {{QStringLiteral("peak_above_start_mib"), peakMiB[f.key]},
                                             {QStringLiteral("latency_max_s"), latencyS},
                                             {QStringLiteral("delivered_per_s"), rate[f.key]},
                                             {QStringLiteral("main_thread_us_per_report"), mainUsPerReport(r)},
                                             {QStringLiteral("backlog_reports"), backlog[f.key]},
                                             {QStringLiteral("bytes_per_waiting_report"), perQueued[f.key]},
                                             {QStringLiteral("lost"), floodLost[f.key]}});
    }
    m_json.insert(QStringLiteral("flood"), floodJson);
    // A client far behind loses reports at the bus daemon once the queue it
    // keeps for it is full: only the unslowed flood is judged.
    const double lostPlugin = floodLost[QStringLiteral("plugin")];
    const bool floodLostMet = m_report.addTarget(QStringLiteral("flood, plugin reports lost"), QStringLiteral("0"),
                                                 lostPlugin, lostPlugin == 0);
    const auto floodRow = [&](const QString &figure, const QString &suffix, const QMap<QString, double> &values) {
        const auto cell = [&](const QString &key) {
            const double v = values.value(key + suffix);
            return v > 0 ? count(v) : QStringLiteral("-");
        };
        m_floodRows << QStringList {figure, suffix.isEmpty() ? cell(QStringLiteral("raw")) : QString(),
                                    cell(QStringLiteral("baseline")), cell(QStringLiteral("plugin"))};
    };
    const double plugin = peakMiB[QStringLiteral("plugin_slowed")], base = peakMiB[QStringLiteral("baseline_slowed")];
    m_floodRows << QStringList {QStringLiteral("flood of %1, as fast as the bus delivers").arg(count(flood))};
    m_floodRows << QStringList {QStringLiteral("  peak above start (MiB)"), fixed(peakMiB[QStringLiteral("raw")], 1),
                                fixed(peakMiB[QStringLiteral("baseline")], 1),
                                fixed(peakMiB[QStringLiteral("plugin")], 1)};
    floodRow(QStringLiteral("  reports behind at the worst"), QString(), backlog);
    floodRow(QStringLiteral("  delivered (reports/s)"), QString(), rate);
    m_floodRows << QStringList {QStringLiteral("  lost"), count(floodLost[QStringLiteral("raw")]),
                                count(floodLost[QStringLiteral("baseline")]), count(lostPlugin), QString(), QString(),
                                QStringLiteral("none"), yesNo(floodLostMet)};
    m_floodRows << QStringList {QStringLiteral("  %1 with the slot busy %2 us more a report: peak above start (MiB)")
                                    .arg(count(slowFlood)).arg(slowUs),
                                QString(), fixed(base, 1), fixed(plugin, 1), QString(),
                                base > 1 ? ratio(plugin / base) : QString()};
    floodRow(QStringLiteral("    reports behind at the worst"), QStringLiteral("_slowed"), backlog);
    floodRow(QStringLiteral("    bytes per waiting report"), QStringLiteral("_slowed"), perQueued);
    floodRow(QStringLiteral("    delivered (reports/s)"), QStringLiteral("_slowed"), rate);
    m_floodRows << QStringList {QStringLiteral("    lost (dropped by the bus daemon)"), QString(),
                                count(floodLost[QStringLiteral("baseline_slowed")]),
                                count(floodLost[QStringLiteral("plugin_slowed")])};

    if (!stalled.isEmpty()) {
        m_report.addNote(QStringLiteral("Flood: the bus connection of %1 stopped delivering for good (QtDBus stops "
                                        "reading once libdbus holds its limit of messages not yet handled): what did "
                                        "not come counts as lost.")
                             .arg(stalled.join(QStringLiteral(", "))));
    }
    const double pluginEach = perQueued[QStringLiteral("plugin_slowed")];
    const double baseEach = perQueued[QStringLiteral("baseline_slowed")];
    m_report.addNote(
        QStringLiteral("Flood: as fast as the bus delivers (%1 reports/s to raw), baseline and plugin peak %2 and %3 "
                       "MiB above their start. With the slot busy %4 us more a report both fall behind the flood: %5 "
                       "and %6 reports behind at the worst, and the peak is %7 MiB for the baseline, which has no "
                       "queue of its own, against %8 MiB for the plugin (%9 and %10 bytes a waiting report). %11")
            .arg(count(rate[QStringLiteral("raw")]), fixed(peakMiB[QStringLiteral("baseline")], 1),
                 fixed(peakMiB[QStringLiteral("plugin")], 1), QString::number(slowUs),
                 count(backlog[QStringLiteral("baseline_slowed")]), count(backlog[QStringLiteral("plugin_slowed")]),
                 fixed(base, 1), fixed(plugin, 1), count(baseEach), count(pluginEach))
            .arg(pluginEach > 0 && baseEach > 0 && pluginEach <= baseEach * 1.25
                     ? QStringLiteral("The reports wait where the baseline's do, in QtDBus's receive queue, filled by "
                                      "its own thread while the main thread is slower than the flood; the plugin keeps "
                                      "none of its own.")
                     : QStringLiteral("The plugin keeps more a waiting report than the baseline: a queue of its "
                                      "own?")));
    return true;
}

// The cycles, then the section: the reports' rows, the cycles', the floods'.
bool MemoryBenchmark::cycles(QString *error)
{
    const quint32 cycles = m_quick ? 2000 : 10000;
    // About ten bytes a cycle once warm: less than any object left behind.
    const double cycleLimitKiB = 1024;
    progress(QStringLiteral("memory: %1 create/start/stop/destroy cycles of both sources").arg(cycles));
    QJsonObject cycled;
    if (!m_receivers.alone(Run {m_receivers.arguments(QStringLiteral("memory-cycles"), cycles, 0)}, &cycled, error))
        return false;
    const QJsonArray samples = cycled.value(QStringLiteral("memory")).toArray();
    const PeakGrowth growth = peakGrowth(samples, double(cycles));
    const double withoutProvider = number(cycled, "cycles_without_provider");
    const double referencesLeft = number(cycled, "references_left");
    m_json.insert(QStringLiteral("cycles"),
                  QJsonObject {{QStringLiteral("samples"), samples},
                               {QStringLiteral("cycles_without_provider"), withoutProvider},
                               {QStringLiteral("references_left"), referencesLeft},
                               {QStringLiteral("peak_growth_kib_per_100000_second_half"), growth.perHundredThousand}});
    m_report.addResult(QStringLiteral("memory"), m_json);
    const bool cyclesMet = m_report.addTarget(QStringLiteral("peak RSS growth per 100,000 cycles, second half (KiB)"),
                                              QStringLiteral("<= %1").arg(cycleLimitKiB), growth.perHundredThousand,
                                              growth.perHundredThousand <= cycleLimitKiB && withoutProvider == 0
                                                  && referencesLeft == 0);

    m_report.addSection(QStringLiteral("5. Memory: peak resident set of the client (KiB); reports flat out, at most "
                                       "200 ahead; then flat out with none"));
    for (const QStringList &row : std::as_const(m_reportRows))
        m_report.addRow(row);
    m_report.addRow({QStringLiteral("after %1 / %2 cycles").arg(count(growth.firstAfter), count(cycles)), QString(),
                     QString(), QStringLiteral("%1 / %2").arg(count(growth.first), count(growth.last))});
    m_report.addRow({QStringLiteral("  growth per 100,000, second half"), QString(), QString(),
                     fixed(growth.perHundredThousand, 1), QString(), QString(),
                     QStringLiteral("<= %1 KiB").arg(cycleLimitKiB), yesNo(cyclesMet)});
    m_report.addLine(QStringLiteral("cycles whose sources did not take the provider: %1; references left: %2")
                         .arg(count(withoutProvider), count(referencesLeft)));
    for (const QStringList &row : std::as_const(m_floodRows))
        m_report.addRow(row);
    return true;
}
