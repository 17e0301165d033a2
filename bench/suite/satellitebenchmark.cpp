// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "satellitebenchmark.h"

#include "benchformat.h"
#include "benchstatistics.h"
#include "receivermode.h"
#include "receiverresult.h"
#include "suiteservices.h"

using namespace BenchFormat;
using namespace BenchStatistics;
using namespace ReceiverMode;
using namespace ReceiverResult;

// Compares three satellite receivers that listen side by side, first over rounds of ordinary
// reports, then over a few huge ones. Both parts have the launcher run the receivers, read the
// figures from their JSON and give the report a JSON section, a target with its verdict, and table
// rows. The first part opens the table section that the second adds its row to, so the order
// matters. A run that fails ends the benchmark, while a missed target is merely recorded.
bool SatelliteBenchmark::run(QString *error)
{
    return rounds(error) && largeReports(error);
}

bool SatelliteBenchmark::rounds(QString *error)
{
    const quint32 total = m_quick ? 600 : 2000;
    const quint32 rate = 100;
    const quint32 warmUp = 10;
    const QStringList modes = {SatelliteRaw, SatelliteBaseline, SatellitePlugin};
    const QList<QStringList> orders = ReceiverLauncher::everyOrder(modes);

    // The lists gain one value a round for each mode, so equal indexes mean the same round; the
    // ratios further down rely on it. The two maps of plain numbers are sums over the rounds and
    // start from the 0 that QMap inserts for a new key.
    QMap<QString, QVector<double>> medians, p99s, cpu;
    QMap<QString, double> lost, malformed;
    QVector<double> overBase;
    for (int round = 0; round < orders.size(); ++round) {
        // Three modes have six orders, so a quick run has 100 reports a round and a full one 333,
        // the integer division dropping the remainder.
        const quint32 perRound = total / quint32(orders.size());
        progress(QStringLiteral("satellites, round %1 of %2: %3 reports of 64 in view, 32 in use at %4/s")
                     .arg(round + 1).arg(orders.size()).arg(perRound).arg(rate));
        QMap<QString, QJsonObject> results;
        // The order decides who starts first and who sets off the round. Results come back by
        // mode, so the loop below need not know it.
        if (!m_receivers.together(orders.at(round), perRound, rate, warmUp, &results, error))
            return false;
        for (const QString &mode : modes) {
            const QJsonObject &r = results[mode];
            const QJsonObject latency = r.value(QStringLiteral("latency")).toObject();
            medians[mode] << number(latency, "median_us");
            p99s[mode] << number(latency, "p99_us");
            cpu[mode] << mainUsPerReport(r);
            lost[mode] += lostIn(r);
            malformed[mode] += number(r, "malformed");
        }
        // Divided within the round, where both receivers heard the same reports under the same
        // load: 150 us against 120 us gives 1.25. The spread is then one of ratios, not a ratio of
        // two spreads.
        overBase << medians[SatellitePlugin].last() / medians[SatelliteBaseline].last();
    }
    QJsonObject json {{QStringLiteral("rate_per_s"), qint64(rate)},
                      {QStringLiteral("in_view"), 64},
                      {QStringLiteral("in_use"), 32},
                      {QStringLiteral("how"), QStringLiteral("receivers at once, each round in another order")}};
    for (const QString &mode : modes) {
        // Drops the ten characters of "satellite-", so "satellite-plugin" is stored under
        // "plugin". A mode with a prefix of another length would get a wrong key.
        json.insert(mode.mid(10), QJsonObject {{QStringLiteral("median_us"), spreadJson(medians[mode])},
                                               {QStringLiteral("p99_us"), spreadJson(p99s[mode])},
                                               {QStringLiteral("main_thread_cpu_us_per_report"), spreadJson(cpu[mode])},
                                               {QStringLiteral("lost"), lost[mode]},
                                               {QStringLiteral("malformed"), malformed[mode]}});
    }
    json.insert(QStringLiteral("plugin_over_baseline_median"), spreadJson(overBase));
    m_report.addResult(QStringLiteral("satellites"), json);
    // Judged on the sums, so a single bad report in any round misses the target. The other two
    // receivers are shown in the table but not judged.
    const bool whole = lost[SatellitePlugin] == 0 && malformed[SatellitePlugin] == 0;
    const bool lostMet = m_report.addTarget(QStringLiteral("satellites, plugin reports lost or malformed"),
                                            QStringLiteral("0"), lost[SatellitePlugin] + malformed[SatellitePlugin],
                                            whole);

    // Pairs the values round by round, the first argument being the numerator, as overBase does
    // for the medians.
    const auto ratios = [](const QVector<double> &a, const QVector<double> &b) {
        QVector<double> r;
        for (int i = 0; i < a.size() && i < b.size(); ++i)
            r << a[i] / b[i];
        return spread(r, 3);
    };
    m_report.addSection(QStringLiteral("4. Satellites: %1 reports each, 64 in view and 32 in use, at %2/s, receivers "
                                       "at once, %3 rounds in every order; median of rounds (least-most)")
                            .arg(count(total)).arg(rate).arg(orders.size()));
    // The cells after the label are raw, baseline, plugin, plugin over raw and plugin over
    // baseline; the rows below keep this order.
    m_report.addRow({QStringLiteral("latency median (us)"), spread(medians[SatelliteRaw], 1),
                     spread(medians[SatelliteBaseline], 1), spread(medians[SatellitePlugin], 1),
                     ratios(medians[SatellitePlugin], medians[SatelliteRaw]), spread(overBase, 3)});
    m_report.addRow({QStringLiteral("latency p99 (us)"), spread(p99s[SatelliteRaw], 1),
                     spread(p99s[SatelliteBaseline], 1), spread(p99s[SatellitePlugin], 1),
                     ratios(p99s[SatellitePlugin], p99s[SatelliteRaw]),
                     ratios(p99s[SatellitePlugin], p99s[SatelliteBaseline])});
    m_report.addRow({QStringLiteral("main thread CPU per report (us)"), spread(cpu[SatelliteRaw], 1),
                     spread(cpu[SatelliteBaseline], 1), spread(cpu[SatellitePlugin], 1),
                     ratios(cpu[SatellitePlugin], cpu[SatelliteRaw]),
                     ratios(cpu[SatellitePlugin], cpu[SatelliteBaseline])});
    // The two empty cells hold the place of the ratios, so that the target and its verdict land in
    // the columns after them.
    m_report.addRow({QStringLiteral("lost or malformed"), count(lost[SatelliteRaw] + malformed[SatelliteRaw]),
                     count(lost[SatelliteBaseline] + malformed[SatelliteBaseline]),
                     count(lost[SatellitePlugin] + malformed[SatellitePlugin]), QString(), QString(),
                     QStringLiteral("none"), yesNo(lostMet)});
    return true;
}

// Reports of 100,000 satellites, all in use: a sender that can send them
// must not freeze the receiver's main thread. Paced a second apart.
bool SatelliteBenchmark::largeReports(QString *error)
{
    const quint32 satellites = 100000;
    const quint32 reports = 3;
    const double limitS = 0.5;
    progress(QStringLiteral("satellites: %1 reports of %2 in view, all in use").arg(reports).arg(satellites));
    // This changes the emitter itself and outlasts the runs, so it has to be set back below before
    // anything else measures ordinary reports.
    if (!SuiteServices::callEmitter(QStringLiteral("SetSatellites"), {satellites, satellites}, error))
        return false;
    QList<Run> runs;
    for (const QString &mode : {SatelliteRaw, SatelliteBaseline, SatellitePlugin}) {
        // The extra options go behind the launcher's, which leaves the mode at index 1, where the
        // loop over the results looks for it.
        runs << Run {m_receivers.arguments(mode, reports, 1)
                     << QStringLiteral("--in-view") << QString::number(satellites) << QStringLiteral("--in-use")
                     << QString::number(satellites) << QStringLiteral("--grace-ms") << QStringLiteral("120000")};
    }
    QList<QJsonObject> results;
    // Kept for later instead of returning at once, because the emitter must be set back after a
    // failed run too.
    const bool ran = m_receivers.together(runs, &results, error);
    QString restore;
    // The call stands left of && so that it is made whether or not the runs succeeded. Its error
    // goes to a string of its own: if the runs failed, their reason stays in error, and a failure
    // to restore is passed on only when they did not.
    if (!SuiteServices::callEmitter(QStringLiteral("SetSatellites"), {64u, 32u}, &restore) && ran) {
        *error = restore;
        return false;
    }
    if (!ran)
        return false;
    QMap<QString, double> worst, lostOrBad;
    QJsonObject json {{QStringLiteral("in_view"), qint64(satellites)}, {QStringLiteral("in_use"), qint64(satellites)},
                      {QStringLiteral("reports"), qint64(reports)}};
    for (int i = 0; i < results.size(); ++i) {
        const QJsonObject r = firstRound(results.at(i));
        // Results follow the order of the runs, so the same index finds the mode that was asked
        // for.
        const QString mode = runs.at(i).arguments.at(1);
        // The slowest report counts, not the median, since one long freeze is what this looks for.
        // Microseconds become seconds: 350000 gives 0.35, within the limit of 0.5.
        worst[mode] = number(r.value(QStringLiteral("latency")).toObject(), "max_us") / 1e6;
        lostOrBad[mode] = lostIn(r) + number(r, "malformed");
        json.insert(mode.mid(10), QJsonObject {{QStringLiteral("latency_max_s"), worst[mode]},
                                               {QStringLiteral("lost_or_malformed"), lostOrBad[mode]}});
    }
    m_report.addResult(QStringLiteral("satellites_large"), json);
    const double plugin = worst[SatellitePlugin];
    // Speed alone is not enough: 0.35 s with one report lost or malformed still misses, while
    // exactly 0.5 s with none meets it.
    const bool met = m_report.addTarget(QStringLiteral("100,000 satellites all in use, send to in-use list (s)"),
                                        QStringLiteral("<= %1").arg(limitS), plugin,
                                        plugin <= limitS && lostOrBad[SatellitePlugin] == 0);
    // There is one run here and so no spread: the ratios compare the slowest report of each
    // receiver, which need not be the same report.
    m_report.addRow({QStringLiteral("100,000 in view, all in use: slowest (s)"), fixed(worst[SatelliteRaw], 3),
                     fixed(worst[SatelliteBaseline], 3), fixed(plugin, 3), ratio(plugin / worst[SatelliteRaw]),
                     ratio(plugin / worst[SatelliteBaseline]), QStringLiteral("<= %1 s, all whole").arg(limitS),
                     yesNo(met)});
    return true;
}
