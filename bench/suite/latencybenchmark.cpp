// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "latencybenchmark.h"

#include "benchformat.h"
#include "benchstatistics.h"
#include "receivermode.h"
#include "receiverresult.h"

using namespace BenchFormat;
using namespace BenchStatistics;
using namespace ReceiverMode;
using namespace ReceiverResult;

// Measures three receiver modes, raw, baseline and plugin, in rounds where they run together, one
// round for each start order. Each round yields a median, a 99th percentile and a maximum per
// mode, from which the plugin's and the baseline's ratios are formed before the next round begins.
// After the last round the figures go to the JSON result, the ratios are judged against targets,
// and the table rows are added. A failed round ends the run before anything is reported.
bool LatencyBenchmark::run(QString *error)
{
    const quint32 total = m_quick ? 3000 : 20000;
    const quint32 rate = 1000;
    const quint32 warmUp = 100;
    const QStringList modes = {Raw, Baseline, Plugin};

    // The number of orders sets the number of rounds: three modes can be arranged in six ways, so
    // a fourth mode would mean 24 shorter rounds.
    const QList<QStringList> orders = ReceiverLauncher::everyOrder(modes);

    QMap<QString, QVector<double>> medians, p99s, maxima;
    QMap<QString, double> sent, lost;
    QVector<double> medianOverRaw, medianOverBase, p99OverRaw, p99OverBase, baseOverRaw;
    for (int round = 0; round < orders.size(); ++round) {
        const quint32 rounds = quint32(orders.size());
        // The first total % rounds rounds take one report more, so that the sum is exactly total.
        // With 20000 reports in 6 rounds, 3333 each leaves 2 over: rounds 0 and 1 send 3334, the
        // others 3333.
        const quint32 perRound = total / rounds + (quint32(round) < total % rounds ? 1 : 0);
        progress(QStringLiteral("latency, round %1 of %2: %3 reports at %4/s")
                     .arg(round + 1).arg(rounds).arg(perRound).arg(rate));
        QMap<QString, QJsonObject> results;
        if (!m_receivers.together(orders.at(round), perRound, rate, warmUp, &results, error))
            return false;
        // Each mode gets one value per round in every list, so equal positions belong to the same
        // round. Sent and lost reports are summed instead.
        for (const QString &mode : modes) {
            const QJsonObject &r = results[mode];
            const QJsonObject latency = r.value(QStringLiteral("latency")).toObject();
            medians[mode] << number(latency, "median_us");
            p99s[mode] << number(latency, "p99_us");
            maxima[mode] << number(latency, "max_us");
            sent[mode] += number(r, "sent");
            lost[mode] += lostIn(r);
        }
        // last() is the value appended just above, so both sides of a ratio come from the same
        // round. Moving these lines out of the round loop would compare the final round only.
        medianOverRaw << medians[Plugin].last() / medians[Raw].last();
        medianOverBase << medians[Plugin].last() / medians[Baseline].last();
        p99OverRaw << p99s[Plugin].last() / p99s[Raw].last();
        p99OverBase << p99s[Plugin].last() / p99s[Baseline].last();
        baseOverRaw << medians[Baseline].last() / medians[Raw].last();
    }

    QJsonObject json {{QStringLiteral("rate_per_s"), qint64(rate)},
                      {QStringLiteral("reports_per_receiver"), qint64(total)},
                      {QStringLiteral("warm_up_per_round"), qint64(warmUp)},
                      {QStringLiteral("rounds"), qint64(orders.size())},
                      {QStringLiteral("how"), QStringLiteral("receivers at once, each round in another order")}};
    for (const QString &mode : modes) {
        // The key is the mode's name without its first nine characters. The names must still
        // differ after that, or a later mode would replace an earlier one's entry.
        json.insert(mode.mid(9), QJsonObject {{QStringLiteral("median_us"), spreadJson(medians[mode])},
                                              {QStringLiteral("p99_us"), spreadJson(p99s[mode])},
                                              {QStringLiteral("max_us"), largest(maxima[mode])},
                                              {QStringLiteral("sent"), sent[mode]},
                                              {QStringLiteral("lost"), lost[mode]}});
    }
    json.insert(QStringLiteral("plugin_over_raw"), QJsonObject {{QStringLiteral("median"), spreadJson(medianOverRaw)},
                                                                {QStringLiteral("p99"), spreadJson(p99OverRaw)}});
    json.insert(QStringLiteral("plugin_over_baseline"),
                QJsonObject {{QStringLiteral("median"), spreadJson(medianOverBase)},
                             {QStringLiteral("p99"), spreadJson(p99OverBase)}});
    m_report.addResult(QStringLiteral("latency"), json);

    // The median of the ratios decides, so one disturbed round does not: ratios of 1.02, 1.04 and
    // 1.30 give 1.04, which meets the target, while their mean of 1.12 would not.
    const double medianRatio = median(medianOverRaw), p99Ratio = median(p99OverRaw);
    const bool medianMet = m_report.addTarget(QStringLiteral("latency median, plugin/raw, median of rounds"),
                                              QStringLiteral("<= 1.05"), medianRatio, medianRatio <= 1.05);
    const bool p99Met = m_report.addTarget(QStringLiteral("latency p99, plugin/raw, median of rounds"),
                                           QStringLiteral("<= 1.05"), p99Ratio, p99Ratio <= 1.05);
    // Only the plugin's losses are judged. Those of the other two modes appear in the table and
    // the JSON.
    const bool lostMet = m_report.addTarget(QStringLiteral("latency run, plugin reports lost"), QStringLiteral("0"),
                                            lost[Plugin], lost[Plugin] == 0);
    // The note splits a missed ratio into two factors, since within a round plugin/raw is
    // baseline/raw times plugin/baseline. At 1.04 and 1.02 the product is about 1.061: over the
    // limit, though the plugin adds only 2 % to the baseline. Lost reports alone do not bring up
    // the note.
    if (!medianMet || !p99Met) {
        m_report.addNote(
            QStringLiteral("Latency: per round, the baseline, which only builds a QGeoPositionInfo and emits it, is %1 "
                           "x raw at the median (least-most over rounds); the plugin is %2 x the baseline at the median "
                           "and %3 x at p99.")
                .arg(spread(baseOverRaw, 3), spread(medianOverBase, 3), spread(p99OverBase, 3)));
    }

    m_report.addSection(QStringLiteral("1. Latency, send to slot: %1 reports each at %2/s, receivers at once, %3 rounds "
                                       "in every order; median of rounds (least-most)")
                            .arg(count(total)).arg(rate).arg(orders.size()));
    // The cells are raw, baseline, plugin, plugin/raw, plugin/baseline, target and verdict, in
    // that order.
    m_report.addRow({QStringLiteral("median (us)"), spread(medians[Raw], 1), spread(medians[Baseline], 1),
                     spread(medians[Plugin], 1), spread(medianOverRaw, 3), spread(medianOverBase, 3),
                     QStringLiteral("<= 1.05 x raw"), yesNo(medianMet)});
    m_report.addRow({QStringLiteral("p99 (us)"), spread(p99s[Raw], 1), spread(p99s[Baseline], 1),
                     spread(p99s[Plugin], 1), spread(p99OverRaw, 3), spread(p99OverBase, 3),
                     QStringLiteral("<= 1.05 x raw"), yesNo(p99Met)});
    // A single slow report in any round sets this figure, and it has no target.
    m_report.addRow({QStringLiteral("max of all rounds (us)"), fixed(largest(maxima[Raw]), 1),
                     fixed(largest(maxima[Baseline]), 1), fixed(largest(maxima[Plugin]), 1)});
    // The empty strings hold the two ratio columns, so that the target and verdict stay in theirs.
    m_report.addRow({QStringLiteral("lost"), count(lost[Raw]), count(lost[Baseline]), count(lost[Plugin]), QString(),
                     QString(), QStringLiteral("none"), yesNo(lostMet)});
    return true;
}
