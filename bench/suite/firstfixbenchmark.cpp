// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "firstfixbenchmark.h"

#include "benchformat.h"
#include "benchstatistics.h"
#include "receiverresult.h"
#include "suiteservices.h"

#include <QtCore/QJsonArray>

using namespace BenchFormat;
using namespace BenchStatistics;
using namespace ReceiverResult;

// Times the first position after start-up for a raw client and for the plugin with and without a
// last-known-position file. One process first leaves such a file; then each turn starts a new
// process for every case, and its rounds are sorted into cold and warm. The medians of the pooled
// rounds are judged against limits, and all the figures go to the JSON. A receiver that fails, or
// a file that isn't as the case needs it, ends the run before anything is added to the report.
bool FirstFixBenchmark::run(QString *error)
{
    const int processes = m_quick ? 3 : 5;
    const int rounds = m_quick ? 4 : 6;
    const double ratioLimit = 1.25, fileLimitUs = 200, startLimitUs = 100;
    // Must come before the first receiver starts, as the primer and the cases all wait for a first
    // fix.
    if (!SuiteServices::callEmitter(QStringLiteral("AnswerPosition"), {true}, error))
        return false;

    // A file of the plugin's own making: a process that had a fix wrote it.
    const QString withFileData = m_scratch + QStringLiteral("/data-first-fix");
    QJsonObject primed;
    progress(QStringLiteral("first fix: a process that leaves a last-known-position file"));
    Run primer {m_receivers.arguments(QStringLiteral("first-fix-plugin"), 1, 0) << QStringLiteral("--last-fix")
                                                                                << QStringLiteral("remove")};
    // The With runs below use the same directory, so the primer has to finish before they start.
    // Only its success matters; its timings aren't used.
    primer.dataDir = withFileData;
    if (!m_receivers.alone(primer, &primed, error))
        return false;

    // The values index both names and the maps of figures, so the order here and in names must
    // agree.
    enum Case { RawCase, Without, With };
    const QStringList names {QStringLiteral("raw"), QStringLiteral("plugin_without_file"),
                             QStringLiteral("plugin_with_file")};
    // The array index is 0 for cold and 1 for warm, the map's key is the case. With one cold round
    // a process, a full run of 5 processes and 6 rounds gives each case 5 cold and 25 warm values.
    QMap<int, QVector<double>> fix[2], afterReturn[2], start[2], create[2];  // [cold/warm][case]
    for (int p = 0; p < processes; ++p) {
        progress(QStringLiteral("first fix, process %1 of %2: raw, plugin without and with a file, %3 rounds each")
                     .arg(p + 1).arg(processes).arg(rounds));
        // Taking the cases in turn within each pass spreads a slow change in the machine's load
        // over all three instead of one.
        for (int c : {RawCase, Without, With}) {
            const QString mode = c == RawCase ? QStringLiteral("first-fix-raw") : QStringLiteral("first-fix-plugin");
            Run run {m_receivers.arguments(mode, quint32(rounds), 0)
                     << QStringLiteral("--last-fix") << (c == With ? QStringLiteral("keep") : QStringLiteral("remove"))};
            // Only this case gets the primed directory; the other two leave dataDir at its default
            // and ask for the file to be removed.
            if (c == With)
                run.dataDir = withFileData;
            QJsonObject result;
            if (!m_receivers.alone(run, &result, error))
                return false;
            for (const QJsonValue &value : result.value(QStringLiteral("rounds")).toArray()) {
                const QJsonObject r = value.toObject();
                // The file must be there in every With round and in no other. A single wrong round
                // would mix two different paths to a fix in one median, so it fails the whole
                // benchmark.
                if (r.value(QStringLiteral("file")).toBool() != (c == With)) {
                    *error = QStringLiteral("first fix: the last-known-position file was %1 where it should not")
                                 .arg(c == With ? QStringLiteral("missing") : QStringLiteral("there"));
                    return false;
                }
                const int w = r.value(QStringLiteral("cold")).toBool() ? 0 : 1;
                fix[w][c] << number(r, "first_fix_us");
                afterReturn[w][c] << number(r, "first_fix_after_return_us");
                start[w][c] << number(r, "start_us");
                create[w][c] << number(r, "create_us");
            }
        }
    }
    // The measurements are done by now, so an error in switching the answers off goes to a string
    // of its own and doesn't fail the run.
    QString off;
    SuiteServices::callEmitter(QStringLiteral("AnswerPosition"), {false}, &off);

    QJsonObject json {{QStringLiteral("processes"), processes}, {QStringLiteral("rounds_per_process"), rounds}};
    for (int w = 0; w < 2; ++w) {
        QJsonObject phase;
        for (int c : {RawCase, Without, With}) {
            phase.insert(names.at(c),
                         QJsonObject {{QStringLiteral("first_fix_us"), spreadJson(fix[w][c])},
                                      {QStringLiteral("first_fix_after_return_us"), spreadJson(afterReturn[w][c])},
                                      {QStringLiteral("start_us"), spreadJson(start[w][c])},
                                      {QStringLiteral("create_us"), spreadJson(create[w][c])}});
        }
        json.insert(w ? QStringLiteral("warm") : QStringLiteral("cold"), phase);
    }
    m_report.addResult(QStringLiteral("first_fix"), json);

    m_report.addSection(QStringLiteral("6. First fix: %1 processes, %2 rounds each (the first cold, the others warm); "
                                       "raw: the same calls, pipelined; median (least-most) in us")
                            .arg(processes).arg(rounds));
    for (int w = 0; w < 2; ++w) {
        const QString phase = w ? QStringLiteral("warm") : QStringLiteral("cold");
        // Without a file the plugin has to wait for the service as the raw client does, so the two
        // are compared as a ratio: medians of 1200 and 1000 us give 1.2, within the limit of 1.25.
        const double r = median(fix[w][RawCase]), p = median(fix[w][Without]);
        const bool fixMet = m_report.addTarget(QStringLiteral("first fix without a file, %1, plugin/raw").arg(phase),
                                               QStringLiteral("<= %1").arg(ratioLimit), p / r, p / r <= ratioLimit);
        m_report.addRow({QStringLiteral("%1: first fix, no file").arg(phase), spread(fix[w][RawCase], 1), QString(),
                         spread(fix[w][Without], 1), ratio(p / r), QString(),
                         QStringLiteral("<= %1 x raw").arg(ratioLimit), yesNo(fixMet)});
        // A fix from the file has no raw counterpart, so its limit is a time in microseconds and
        // the raw cell stays empty.
        const double f = median(afterReturn[w][With]);
        const bool fileMet = m_report.addTarget(
            QStringLiteral("first fix from the file after startUpdates() returns, %1 (us)").arg(phase),
            QStringLiteral("<= %1").arg(fileLimitUs), f, f <= fileLimitUs);
        m_report.addRow({QStringLiteral("  with a file, after startUpdates() returns"), QString(), QString(),
                         spread(afterReturn[w][With], 1), QString(), QString(),
                         QStringLiteral("<= %1 us").arg(fileLimitUs), yesNo(fileMet)});
        // Both plugin cases are pooled, so the limit covers startUpdates() with and without a file
        // to read: 5 + 5 cold values in a full run.
        QVector<double> starts = start[w][Without] + start[w][With];
        const double s = median(starts);
        const bool startMet = m_report.addTarget(QStringLiteral("startUpdates() returns, %1 (us)").arg(phase),
                                                 QStringLiteral("<= %1").arg(startLimitUs), s, s <= startLimitUs);
        m_report.addRow({QStringLiteral("  startUpdates() returns after"), spread(start[w][RawCase], 1), QString(),
                         spread(starts, 1), QString(), QString(), QStringLiteral("<= %1 us").arg(startLimitUs),
                         yesNo(startMet)});
        // For information only: this row has no target, and the time is kept out of the figures
        // above it.
        m_report.addRow({QStringLiteral("  createSource() (not timed above)"), QString(), QString(),
                         spread(create[w][Without] + create[w][With], 1)});
    }
    return true;
}
