#include "benchsuite.h"

#include "latencystats.h"
#include "receiverprocess.h"
#include "suiteservices.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

const QString Raw = QStringLiteral("position-raw");
const QString Baseline = QStringLiteral("position-baseline");
const QString Plugin = QStringLiteral("position-plugin");
const QString SatelliteRaw = QStringLiteral("satellite-raw");
const QString SatellitePlugin = QStringLiteral("satellite-plugin");

const int ReceiverTimeoutMs = 900000;

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Thousands apart, as people read counts.
QString count(double value)
{
    QString digits = QString::number(qint64(std::llround(value)));
    for (int i = digits.size() - 3; i > (digits.startsWith(QLatin1Char('-')) ? 1 : 0); i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

QString ratio(double value)
{
    return fixed(value, 3);
}

QString yesNo(bool met)
{
    return met ? QStringLiteral("yes") : QStringLiteral("NO");
}

double seconds(const QJsonObject &round, const QString &key)
{
    return round.value(QStringLiteral("cpu")).toObject().value(key).toDouble();
}

double threadSeconds(const QJsonObject &round, const QString &thread)
{
    return round.value(QStringLiteral("cpu")).toObject().value(QStringLiteral("receiver_threads_s")).toObject()
        .value(thread).toDouble();
}

// Least-squares slope of y over x.
double slope(const QVector<double> &x, const QVector<double> &y)
{
    const int n = x.size();
    if (n < 2)
        return 0.0;
    double mx = 0, my = 0;
    for (int i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0;
    for (int i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    return sxx > 0 ? sxy / sxx : 0.0;
}

qint64 callgrindTotal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = -1;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith("summary:") || line.startsWith("totals:"))
            total = line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toLongLong();
    }
    return total;
}

} // namespace

BenchSuite::BenchSuite(const Options &options)
    : m_options(options),
      m_table({QStringLiteral("figure"), QStringLiteral("raw"), QStringLiteral("baseline"), QStringLiteral("plugin"),
               QStringLiteral("plugin/raw"), QStringLiteral("plugin/baseline"), QStringLiteral("target"),
               QStringLiteral("met")})
{
}

bool BenchSuite::run(QString *error)
{
    m_results.insert(QStringLiteral("machine"),
                     QJsonObject {{QStringLiteral("cores"), QThread::idealThreadCount()},
                                  {QStringLiteral("qt"), QLatin1String(qVersion())},
                                  {QStringLiteral("quick"), m_options.quick}});
    return latency(error) && throughput(error) && cost(error) && memory(error) && satellites(error);
}

QString BenchSuite::table() const
{
    QString text = m_table.toString();
    if (!m_notes.isEmpty()) {
        text += QStringLiteral("\nNotes\n");
        // Wrapped for a terminal.
        for (const QString &note : m_notes) {
            QString line = QStringLiteral("-");
            for (const QString &word : note.split(QLatin1Char(' '))) {
                if (line.size() + 1 + word.size() > 100) {
                    text += line + QLatin1Char('\n');
                    line = QStringLiteral(" ");
                }
                line += QLatin1Char(' ') + word;
            }
            text += line + QLatin1Char('\n');
        }
    }
    return text;
}

QJsonObject BenchSuite::json() const
{
    QJsonObject json = m_results;
    QJsonArray targets;
    for (const Target &t : m_targets) {
        targets.append(QJsonObject {{QStringLiteral("name"), t.name},
                                    {QStringLiteral("target"), t.limit},
                                    {QStringLiteral("value"), t.value},
                                    {QStringLiteral("met"), t.met}});
    }
    json.insert(QStringLiteral("targets"), targets);
    json.insert(QStringLiteral("all_targets_met"), targetsMet());
    json.insert(QStringLiteral("notes"), QJsonArray::fromStringList(m_notes));
    return json;
}

bool BenchSuite::targetsMet() const
{
    for (const Target &t : m_targets) {
        if (!t.met)
            return false;
    }
    return true;
}

BenchSuite::Target &BenchSuite::target(const QString &name, const QString &limit, double value, bool met)
{
    m_targets.append({name, limit, value, met});
    return m_targets.last();
}

void BenchSuite::progress(const QString &text) const
{
    std::fprintf(stderr, "bench: %s\n", qPrintable(text));
    std::fflush(stderr);
}

QProcessEnvironment BenchSuite::environment(bool debug)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt's loader hides the plugin from processes that say they are tests.
    environment.remove(QStringLiteral("QT_QTESTLIB_RUNNING"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), m_options.plugins);
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), debug ? QStringLiteral("qt.positioning.geoclue.debug=true")
                                                                 : QStringLiteral("qt.positioning.geoclue.debug=false"));
    // A last known position saved by an earlier receiver would be one report too many.
    const QString data = m_options.scratch + QStringLiteral("/data-%1").arg(++m_receivers);
    QDir().mkpath(data);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    return environment;
}

QStringList BenchSuite::arguments(const QString &mode, quint32 count, quint32 rate, quint32 warmUp) const
{
    return {QStringLiteral("--mode"), mode, QStringLiteral("--count"), QString::number(count),
            QStringLiteral("--rate"), QString::number(rate), QStringLiteral("--warm-up"), QString::number(warmUp)};
}

bool BenchSuite::together(const QList<QStringList> &argumentSets, QList<QJsonObject> *results, QString *error)
{
    std::vector<std::unique_ptr<ReceiverProcess>> processes;
    for (int i = 0; i < argumentSets.size(); ++i) {
        const bool last = i + 1 == argumentSets.size();
        QStringList args = argumentSets.at(i);
        if (!last)
            args << QStringLiteral("--listen-only");
        processes.emplace_back(new ReceiverProcess(m_options.receiver, args, environment(false)));
        if (!processes.back()->start(!last, error))
            return false;
    }
    results->clear();
    for (auto &process : processes) {
        QJsonObject result;
        if (!process->finish(ReceiverTimeoutMs, &result, error))
            return false;
        results->append(result);
    }
    return true;
}

bool BenchSuite::alone(const QStringList &arguments, QJsonObject *result, QString *error, bool debug,
                       const QString &callgrindOut)
{
    QString program = m_options.receiver;
    QStringList args = arguments;
    if (!callgrindOut.isEmpty()) {
        args.prepend(program);
        args.prepend(QStringLiteral("--callgrind-out-file=") + callgrindOut);
        args.prepend(QStringLiteral("--tool=callgrind"));
        program = QStringLiteral("valgrind");
    }
    ReceiverProcess process(program, args, environment(debug));
    return process.start(false, error) && process.finish(ReceiverTimeoutMs, result, error);
}

// 1. Send to positionUpdated, paced. The receivers listen at once to the
// same reports; each round starts them in another order, so that none is
// always the first the bus daemon hands a report to, and drift over the
// run favours none.
bool BenchSuite::latency(QString *error)
{
    const quint32 total = m_options.quick ? 3000 : 20000;
    const quint32 rate = 1000;
    const quint32 warmUp = 100;
    const QStringList modes = {Raw, Baseline, Plugin};

    // Every order once: each receiver is as often first, second and last.
    QList<QStringList> orders;
    QStringList permutation = modes;
    std::sort(permutation.begin(), permutation.end());
    do
        orders << permutation;
    while (std::next_permutation(permutation.begin(), permutation.end()));

    QMap<QString, qint64> sent, received, lost;
    for (int round = 0; round < orders.size(); ++round) {
        const quint32 rounds = quint32(orders.size());
        const quint32 perRound = total / rounds + (quint32(round) < total % rounds ? 1 : 0);
        progress(QStringLiteral("latency, round %1 of %2: %3 reports at %4/s")
                     .arg(round + 1).arg(rounds).arg(perRound).arg(rate));
        const QStringList &order = orders.at(round);
        QList<QStringList> sets;
        for (const QString &mode : order) {
            sets << (arguments(mode, perRound, rate, warmUp)
                     << QStringLiteral("--latencies") << m_options.scratch + QStringLiteral("/latency-") + mode);
        }
        QList<QJsonObject> results;
        if (!together(sets, &results, error))
            return false;
        for (int i = 0; i < results.size(); ++i) {
            const QJsonObject r = results.at(i).value(QStringLiteral("rounds")).toArray().first().toObject();
            sent[order.at(i)] += r.value(QStringLiteral("sent")).toInt();
            received[order.at(i)] += r.value(QStringLiteral("received")).toInt();
            lost[order.at(i)] += r.value(QStringLiteral("lost")).toInt() + r.value(QStringLiteral("duplicates")).toInt()
                                 + r.value(QStringLiteral("unexpected")).toInt();
        }
    }

    QMap<QString, LatencyStats> stats;
    QJsonObject json {{QStringLiteral("rate_per_s"), qint64(rate)},
                      {QStringLiteral("reports_per_receiver"), qint64(total)},
                      {QStringLiteral("warm_up_per_round"), qint64(warmUp)},
                      {QStringLiteral("rounds"), qint64(orders.size())},
                      {QStringLiteral("how"), QStringLiteral("receivers at once, each round in another order")}};
    for (const QString &mode : modes) {
        if (!stats[mode].addFile(m_options.scratch + QStringLiteral("/latency-") + mode)) {
            *error = QStringLiteral("no latencies from %1").arg(mode);
            return false;
        }
        QJsonObject one = stats[mode].toJson();
        one.insert(QStringLiteral("sent"), sent[mode]);
        one.insert(QStringLiteral("received"), received[mode]);
        one.insert(QStringLiteral("lost"), lost[mode]);
        json.insert(mode.mid(9), one);
    }
    const LatencyStats &raw = stats[Raw], &base = stats[Baseline], &plugin = stats[Plugin];
    const double median = plugin.medianUs() / raw.medianUs();
    const double p99 = plugin.p99Us() / raw.p99Us();
    json.insert(QStringLiteral("plugin_over_raw"), QJsonObject {{QStringLiteral("median"), median}, {QStringLiteral("p99"), p99}});
    json.insert(QStringLiteral("baseline_over_raw"),
                QJsonObject {{QStringLiteral("median"), base.medianUs() / raw.medianUs()},
                             {QStringLiteral("p99"), base.p99Us() / raw.p99Us()}});
    m_results.insert(QStringLiteral("latency"), json);

    const Target &tMedian = target(QStringLiteral("latency median, plugin/raw"), QStringLiteral("<= 1.05"), median, median <= 1.05);
    const Target &tP99 = target(QStringLiteral("latency p99, plugin/raw"), QStringLiteral("<= 1.05"), p99, p99 <= 1.05);
    const Target &tLost = target(QStringLiteral("latency run, plugin reports lost"), QStringLiteral("0"), lost[Plugin], lost[Plugin] == 0);

    const double baseMedian = base.medianUs() / raw.medianUs(), baseP99 = base.p99Us() / raw.p99Us();
    if ((!tMedian.met && baseMedian > 1.05) || (!tP99.met && baseP99 > 1.05)) {
        m_notes << QStringLiteral(
                       "Latency: in the same reports the baseline, which only builds a QGeoPositionInfo and emits it, is "
                       "already %1 x raw at the median and %2 x at p99; the plugin is %3 x and %4 x the baseline.")
                       .arg(ratio(baseMedian), ratio(baseP99), ratio(plugin.medianUs() / base.medianUs()),
                            ratio(plugin.p99Us() / base.p99Us()));
    }

    m_table.addSection(QStringLiteral("1. Latency, send to slot: %1 reports each at %2/s, receivers at once, %3 rounds in every order")
                           .arg(count(total)).arg(rate).arg(orders.size()));
    m_table.addRow({QStringLiteral("median (us)"), fixed(raw.medianUs(), 1), fixed(base.medianUs(), 1),
                    fixed(plugin.medianUs(), 1), ratio(median), ratio(plugin.medianUs() / base.medianUs()),
                    QStringLiteral("<= 1.05 x raw"), yesNo(tMedian.met)});
    m_table.addRow({QStringLiteral("p99 (us)"), fixed(raw.p99Us(), 1), fixed(base.p99Us(), 1), fixed(plugin.p99Us(), 1),
                    ratio(p99), ratio(plugin.p99Us() / base.p99Us()), QStringLiteral("<= 1.05 x raw"), yesNo(tP99.met)});
    m_table.addRow({QStringLiteral("max (us)"), fixed(raw.maxUs(), 1), fixed(base.maxUs(), 1), fixed(plugin.maxUs(), 1),
                    ratio(plugin.maxUs() / raw.maxUs()), ratio(plugin.maxUs() / base.maxUs())});
    m_table.addRow({QStringLiteral("lost"), count(lost[Raw]), count(lost[Baseline]), count(lost[Plugin]), QString(),
                    QString(), QStringLiteral("none"), yesNo(tLost.met)});
    return true;
}

// 2. As fast as the emitter can; each receiver alone, in the order
// raw, baseline, plugin, plugin, baseline, raw (twice), so that drift over
// the runs favours none.
bool BenchSuite::throughput(QString *error)
{
    const quint32 reports = 100000;
    const QStringList block {Raw, Baseline, Plugin, Plugin, Baseline, Raw};
    const QStringList order = m_options.quick ? block : block + block;
    struct Sum
    {
        double received = 0, lost = 0, window = 0, emitter = 0, daemon = 0, main = 0, bus = 0, sent = 0;
        QJsonArray rates;
        double rate() const { return received / window; }
        double share(double seconds) const { return seconds / window; }
    };
    QMap<QString, Sum> sums;
    for (int i = 0; i < order.size(); ++i) {
        progress(QStringLiteral("throughput, run %1 of %2: %3, %4 reports flat out")
                     .arg(i + 1).arg(order.size()).arg(order.at(i)).arg(reports));
        QJsonObject result;
        if (!alone(arguments(order.at(i), reports, 0), &result, error))
            return false;
        const QJsonObject r = result.value(QStringLiteral("rounds")).toArray().first().toObject();
        Sum &s = sums[order.at(i)];
        s.sent += r.value(QStringLiteral("sent")).toDouble();
        s.received += r.value(QStringLiteral("received")).toDouble();
        s.lost += r.value(QStringLiteral("lost")).toDouble() + r.value(QStringLiteral("duplicates")).toDouble()
                  + r.value(QStringLiteral("unexpected")).toDouble();
        s.window += r.value(QStringLiteral("window_s")).toDouble();
        s.emitter += seconds(r, QStringLiteral("emitter_s"));
        s.daemon += seconds(r, QStringLiteral("daemon_s"));
        s.main += seconds(r, QStringLiteral("receiver_main_s"));
        s.bus += threadSeconds(r, QStringLiteral("QDBusConnection"));
        s.rates.append(r.value(QStringLiteral("delivered_per_s")).toDouble());
    }

    QJsonObject json {{QStringLiteral("reports_per_run"), qint64(reports)},
                      {QStringLiteral("how"), QStringLiteral("each receiver alone; raw, baseline, plugin, plugin, baseline, raw, ...")}};
    QMap<QString, QString> limiter;
    for (const QString &mode : {Raw, Baseline, Plugin}) {
        const Sum &s = sums[mode];
        const QList<QPair<QString, double>> loads {
            {QStringLiteral("bench-emitter"), s.share(s.emitter)},
            {QStringLiteral("dbus-daemon"), s.share(s.daemon)},
            {QStringLiteral("receiver main thread"), s.share(s.main)},
            {QStringLiteral("receiver QtDBus thread"), s.share(s.bus)}};
        QJsonObject utilisation;
        QPair<QString, double> busiest {QString(), -1};
        for (const auto &load : loads) {
            utilisation.insert(load.first, load.second);
            if (load.second > busiest.second)
                busiest = load;
        }
        limiter[mode] = QStringLiteral("%1 (%2% of a core)").arg(busiest.first).arg(qRound(busiest.second * 100));
        json.insert(mode.mid(9), QJsonObject {{QStringLiteral("delivered_per_s"), s.rate()},
                                              {QStringLiteral("runs_delivered_per_s"), s.rates},
                                              {QStringLiteral("sent"), s.sent},
                                              {QStringLiteral("received"), s.received},
                                              {QStringLiteral("lost"), s.lost},
                                              {QStringLiteral("main_thread_us_per_report"), s.main / s.received * 1e6},
                                              {QStringLiteral("cores_busy"), utilisation},
                                              {QStringLiteral("limited_by"), busiest.first}});
    }
    const Sum &raw = sums[Raw], &base = sums[Baseline], &plugin = sums[Plugin];
    const double share = plugin.rate() / raw.rate();
    const double baseShare = base.rate() / raw.rate();
    double emitterLoad = 0;
    for (const Sum &s : sums)
        emitterLoad = qMax(emitterLoad, s.share(s.emitter));
    json.insert(QStringLiteral("plugin_over_raw"), share);
    json.insert(QStringLiteral("baseline_over_raw"), baseShare);
    m_results.insert(QStringLiteral("throughput"), json);

    const Target &tRate = target(QStringLiteral("throughput, plugin/raw"), QStringLiteral(">= 0.95"), share, share >= 0.95);
    const Target &tLost = target(QStringLiteral("throughput run, plugin reports lost"), QStringLiteral("0"), plugin.lost, plugin.lost == 0);
    const Target &tEmitter = target(QStringLiteral("throughput run, emitter's share of a core"), QStringLiteral("<= 0.5"),
                                    emitterLoad, emitterLoad <= 0.5);
    const auto perReport = [](const Sum &s) { return s.main / s.received * 1e6; };
    if (!tRate.met && baseShare < 0.95) {
        m_notes << QStringLiteral(
                       "Throughput: the baseline reaches %1 x raw in the same runs. Its main thread spends %2 us a report "
                       "against raw's %3 us (the plugin's: %4 us), and once the bus daemon and the QtDBus thread keep up, "
                       "that thread is what limits; the plugin delivers %5 x the baseline.")
                       .arg(ratio(baseShare), fixed(perReport(base), 1), fixed(perReport(raw), 1),
                            fixed(perReport(plugin), 1), ratio(plugin.rate() / base.rate()));
    }

    m_table.addSection(QStringLiteral("2. Throughput: %1 reports a run as fast as the emitter can, %2 runs each, each receiver alone")
                           .arg(count(reports)).arg(order.size() / 3));
    m_table.addRow({QStringLiteral("delivered (reports/s)"), count(raw.rate()), count(base.rate()), count(plugin.rate()),
                    ratio(share), ratio(plugin.rate() / base.rate()), QStringLiteral(">= 0.95 x raw"), yesNo(tRate.met)});
    m_table.addRow({QStringLiteral("lost"), count(raw.lost), count(base.lost), count(plugin.lost), QString(), QString(),
                    QStringLiteral("none"), yesNo(tLost.met)});
    m_table.addRow({QStringLiteral("emitter CPU (share of a core)"), fixed(raw.share(raw.emitter), 3),
                    fixed(base.share(base.emitter), 3), fixed(plugin.share(plugin.emitter), 3), QString(), QString(),
                    QStringLiteral("<= 0.5"), yesNo(tEmitter.met)});
    m_table.addRow({QStringLiteral("dbus-daemon CPU (share of a core)"), fixed(raw.share(raw.daemon), 3),
                    fixed(base.share(base.daemon), 3), fixed(plugin.share(plugin.daemon), 3)});
    m_table.addRow({QStringLiteral("receiver main thread CPU"), fixed(raw.share(raw.main), 3), fixed(base.share(base.main), 3),
                    fixed(plugin.share(plugin.main), 3)});
    m_table.addRow({QStringLiteral("receiver QtDBus thread CPU"), fixed(raw.share(raw.bus), 3), fixed(base.share(base.bus), 3),
                    fixed(plugin.share(plugin.bus), 3)});
    m_table.addRow({QStringLiteral("main thread CPU per report (us)"), fixed(perReport(raw), 2), fixed(perReport(base), 2),
                    fixed(perReport(plugin), 2), ratio(perReport(plugin) / perReport(raw)),
                    ratio(perReport(plugin) / perReport(base))});
    m_table.addLine(QStringLiteral("limited by: raw %1; baseline %2; plugin %3")
                        .arg(limiter[Raw], limiter[Baseline], limiter[Plugin]));
    return true;
}

// 3. Instructions per report under callgrind, start-up taken away with a
// run of no reports; paced so that each wake-up has one report to handle.
bool BenchSuite::cost(QString *error)
{
    // At a few hundred a second a client under callgrind falls behind now and
    // then and takes two reports a wake-up, which makes a report look cheaper.
    const quint32 reports = m_options.quick ? 300 : 1000;
    const quint32 rate = 100;
    struct Case
    {
        QString name;
        QString mode;
        bool debug;
    };
    const QList<Case> cases {{QStringLiteral("raw"), Raw, false},
                             {QStringLiteral("baseline"), Baseline, false},
                             {QStringLiteral("baseline_utc"), QStringLiteral("position-baseline-utc"), false},
                             {QStringLiteral("plugin"), Plugin, false},
                             {QStringLiteral("plugin_debug"), Plugin, true}};
    QMap<QString, double> perReport;
    QMap<QString, double> perWakeUp;
    QJsonObject json {{QStringLiteral("reports"), qint64(reports)}, {QStringLiteral("rate_per_s"), qint64(rate)}};
    for (const Case &c : cases) {
        qint64 totals[2] = {0, 0};
        QJsonObject measured;
        for (int run = 0; run < 2; ++run) {
            const quint32 n = run ? reports : 0;
            progress(QStringLiteral("cost, callgrind: %1, %2 reports").arg(c.name).arg(n));
            const QString out = m_options.scratch + QStringLiteral("/callgrind.%1.%2").arg(c.name).arg(n);
            QJsonObject result;
            if (!alone(arguments(c.mode, n, rate) << QStringLiteral("--count-wakeups"), &result, error, c.debug, out))
                return false;
            totals[run] = callgrindTotal(out);
            if (totals[run] <= 0) {
                *error = QStringLiteral("no instruction count in %1").arg(out);
                return false;
            }
            if (run)
                measured = result.value(QStringLiteral("rounds")).toArray().first().toObject();
        }
        const double received = measured.value(QStringLiteral("received")).toDouble();
        if (received != reports) {
            *error = QStringLiteral("%1 under callgrind got %2 of %3 reports").arg(c.name).arg(received).arg(reports);
            return false;
        }
        perReport[c.name] = double(totals[1] - totals[0]) / received;
        perWakeUp[c.name] = received / qMax(1.0, measured.value(QStringLiteral("main_wakeups")).toDouble());
        json.insert(c.name, QJsonObject {{QStringLiteral("instructions_total"), double(totals[1])},
                                         {QStringLiteral("instructions_start_up"), double(totals[0])},
                                         {QStringLiteral("instructions_per_report"), perReport[c.name]},
                                         {QStringLiteral("reports_per_wakeup"), perWakeUp[c.name]}});
    }
    const double raw = perReport[QStringLiteral("raw")];
    const double base = perReport[QStringLiteral("baseline")];
    const double utc = perReport[QStringLiteral("baseline_utc")];
    const double plugin = perReport[QStringLiteral("plugin")];
    const double debug = perReport[QStringLiteral("plugin_debug")];
    const double overRaw = plugin / raw;
    const double overBase = plugin / base;
    json.insert(QStringLiteral("plugin_over_raw"), overRaw);
    json.insert(QStringLiteral("plugin_over_baseline"), overBase);
    json.insert(QStringLiteral("baseline_over_raw"), base / raw);
    json.insert(QStringLiteral("baseline_utc_over_raw"), utc / raw);
    json.insert(QStringLiteral("plugin_debug_over_raw"), debug / raw);
    json.insert(QStringLiteral("plugin_debug_over_baseline"), debug / base);
    m_results.insert(QStringLiteral("cost"), json);

    const Target &tRaw = target(QStringLiteral("instructions per report, plugin/raw"), QStringLiteral("<= 1.06"), overRaw, overRaw <= 1.06);
    const Target &tBase = target(QStringLiteral("instructions per report, plugin/baseline"), QStringLiteral("<= 1.02"), overBase, overBase <= 1.02);
    if (!tRaw.met && base / raw > 1.06) {
        m_notes << QStringLiteral(
                       "Cost: plugin/raw <= 1.06 is out of reach here. The baseline, which only builds a QGeoPositionInfo "
                       "and emits it, already costs %1 x raw (%2 instructions a report more); the plugin costs %3 x the "
                       "baseline (%4 instructions a report). Built with a UTC timestamp the baseline costs %5 x raw: the "
                       "local-time QDateTime of every fix (Qt calls tzset and localtime_r) is %6 instructions a report.")
                       .arg(ratio(base / raw), count(base - raw), ratio(overBase), count(plugin - base), ratio(utc / raw),
                            count(base - utc));
    }

    m_table.addSection(QStringLiteral("3. Cost: instructions per report under callgrind, %1 reports at %2/s less a run of none")
                           .arg(count(reports)).arg(rate));
    m_table.addRow({QStringLiteral("instructions per report"), count(raw), count(base), count(plugin), ratio(overRaw),
                    ratio(overBase), QStringLiteral("<= 1.06 x raw"), yesNo(tRaw.met)});
    m_table.addRow({QString(), QString(), QString(), QString(), QString(), QString(), QStringLiteral("<= 1.02 x baseline"),
                    yesNo(tBase.met)});
    m_table.addRow({QStringLiteral("  the same, debug output on"), QString(), QString(), count(debug), ratio(debug / raw),
                    ratio(debug / base)});
    m_table.addRow({QStringLiteral("  baseline with a UTC timestamp"), QString(), count(utc), QString(), QString(),
                    QString(), QStringLiteral("(%1 x raw)").arg(ratio(utc / raw))});
    m_table.addRow({QStringLiteral("reports per wake-up"), fixed(perWakeUp[QStringLiteral("raw")], 2),
                    fixed(perWakeUp[QStringLiteral("baseline")], 2), fixed(perWakeUp[QStringLiteral("plugin")], 2)});
    m_table.addLine(QStringLiteral("baseline/raw = %1: what building and emitting a QGeoPositionInfo costs any plugin")
                        .arg(ratio(base / raw)));
    return true;
}

// 4. Peak resident memory over many reports and many source lifetimes,
// sampled along the way; "once warm" is the second half of each run.
bool BenchSuite::memory(QString *error)
{
    const quint32 reportsPerRound = 100000;
    const quint32 rounds = m_options.quick ? 4 : 10;
    const quint32 cycles = m_options.quick ? 2000 : 10000;
    // Growth allowed once warm: under a byte a report and about ten bytes a
    // cycle, less than any object left behind would take, more than the
    // allocator's own settling.
    const double reportLimitKiB = 64;
    const double cycleLimitKiB = 1024;
    // Flat out, reports would queue up in the client whenever it stalls and
    // grow its peak with what says nothing of the plugin: the emitter stays
    // at most a window ahead of what the client has.
    const quint32 window = 200;

    struct Run
    {
        QJsonArray samples;
        double first = 0, last = 0, growth = 0;
        qint64 firstAfter = 0;
    };
    auto summarise = [](const QJsonArray &samples, double total) {
        Run run;
        run.samples = samples;
        QVector<double> x, y;
        for (int i = 0; i < samples.size(); ++i) {
            const QJsonObject m = samples.at(i).toObject();
            const double after = m.value(QStringLiteral("after")).toDouble();
            const double peak = m.value(QStringLiteral("peak_kib")).toDouble();
            if (i == 0) {
                run.first = peak;
                run.firstAfter = qint64(after);
            }
            run.last = peak;
            if (after >= total / 2) {
                x << after;
                y << peak;
            }
        }
        run.growth = slope(x, y) * 100000;
        return run;
    };

    QMap<QString, Run> fedRuns;
    QMap<QString, double> lost;
    for (const QString &mode : {QStringLiteral("memory-reports-raw"), QStringLiteral("memory-reports")}) {
        progress(QStringLiteral("memory: %1 reports, %2, %3 rounds").arg(reportsPerRound * rounds).arg(mode).arg(rounds));
        QJsonObject reports;
        QStringList args = arguments(mode, reportsPerRound, 0);
        args << QStringLiteral("--rounds") << QString::number(rounds) << QStringLiteral("--window") << QString::number(window);
        if (!alone(args, &reports, error))
            return false;
        QJsonArray samples;
        for (const QJsonValue &value : reports.value(QStringLiteral("rounds")).toArray()) {
            const QJsonObject r = value.toObject();
            lost[mode] += r.value(QStringLiteral("lost")).toDouble() + r.value(QStringLiteral("duplicates")).toDouble()
                          + r.value(QStringLiteral("unexpected")).toDouble();
            samples.append(r.value(QStringLiteral("memory")));
        }
        fedRuns[mode] = summarise(samples, double(reportsPerRound) * rounds);
    }
    const Run &fed = fedRuns[QStringLiteral("memory-reports")];
    const Run &fedRaw = fedRuns[QStringLiteral("memory-reports-raw")];
    const double lostReports = lost[QStringLiteral("memory-reports")];

    progress(QStringLiteral("memory: %1 create/start/stop/destroy cycles of both sources").arg(cycles));
    QJsonObject cycled;
    if (!alone(arguments(QStringLiteral("memory-cycles"), cycles, 0), &cycled, error))
        return false;
    const Run cycledRun = summarise(cycled.value(QStringLiteral("memory")).toArray(), cycles);
    const double withoutProvider = cycled.value(QStringLiteral("cycles_without_provider")).toDouble();
    const double referencesLeft = cycled.value(QStringLiteral("references_left")).toDouble();

    m_results.insert(QStringLiteral("memory"),
                     QJsonObject {{QStringLiteral("reports"),
                                   QJsonObject {{QStringLiteral("window"), qint64(window)},
                                                {QStringLiteral("samples"), fed.samples},
                                                {QStringLiteral("lost"), lostReports},
                                                {QStringLiteral("peak_growth_kib_per_100000_second_half"), fed.growth}}},
                                  {QStringLiteral("reports_raw"),
                                   QJsonObject {{QStringLiteral("window"), qint64(window)},
                                                {QStringLiteral("samples"), fedRaw.samples},
                                                {QStringLiteral("lost"), lost[QStringLiteral("memory-reports-raw")]},
                                                {QStringLiteral("peak_growth_kib_per_100000_second_half"), fedRaw.growth}}},
                                  {QStringLiteral("cycles"),
                                   QJsonObject {{QStringLiteral("samples"), cycledRun.samples},
                                                {QStringLiteral("cycles_without_provider"), withoutProvider},
                                                {QStringLiteral("references_left"), referencesLeft},
                                                {QStringLiteral("peak_growth_kib_per_100000_second_half"), cycledRun.growth}}}});

    const Target &tReports = target(QStringLiteral("peak RSS growth per 100,000 reports, second half (KiB)"),
                                    QStringLiteral("<= %1").arg(reportLimitKiB), fed.growth,
                                    fed.growth <= reportLimitKiB && lostReports == 0);
    const Target &tCycles = target(QStringLiteral("peak RSS growth per 100,000 cycles, second half (KiB)"),
                                   QStringLiteral("<= %1").arg(cycleLimitKiB), cycledRun.growth,
                                   cycledRun.growth <= cycleLimitKiB && withoutProvider == 0 && referencesLeft == 0);

    m_table.addSection(QStringLiteral("4. Memory: peak resident set of the client (KiB); reports flat out, at most %1 ahead")
                           .arg(window));
    m_table.addRow({QStringLiteral("after %1 / %2 reports").arg(count(fed.firstAfter), count(reportsPerRound * rounds)),
                    QStringLiteral("%1 / %2").arg(count(fedRaw.first), count(fedRaw.last)), QString(),
                    QStringLiteral("%1 / %2").arg(count(fed.first), count(fed.last))});
    m_table.addRow({QStringLiteral("  growth per 100,000, second half"), fixed(fedRaw.growth, 1), QString(),
                    fixed(fed.growth, 1), QString(), QString(), QStringLiteral("<= %1 KiB").arg(reportLimitKiB),
                    yesNo(tReports.met)});
    m_table.addRow({QStringLiteral("after %1 / %2 cycles").arg(count(cycledRun.firstAfter), count(cycles)), QString(),
                    QString(), QStringLiteral("%1 / %2").arg(count(cycledRun.first), count(cycledRun.last))});
    m_table.addRow({QStringLiteral("  growth per 100,000, second half"), QString(), QString(), fixed(cycledRun.growth, 1),
                    QString(), QString(), QStringLiteral("<= %1 KiB").arg(cycleLimitKiB), yesNo(tCycles.met)});
    m_table.addLine(QStringLiteral("reports lost: %1; cycles whose sources did not take the provider: %2; references left: %3")
                        .arg(count(lostReports), count(withoutProvider), count(referencesLeft)));
    return true;
}

// 5. Satellites through the typed relay against a raw receiver, both at
// once, in both orders.
bool BenchSuite::satellites(QString *error)
{
    const quint32 perRound = m_options.quick ? 300 : 1000;
    const quint32 rate = 100;
    const quint32 warmUp = 10;
    const QStringList modes = {SatelliteRaw, SatellitePlugin};
    QMap<QString, double> sent, lost, malformed, cpuMain, cpuAll, received;
    for (int round = 0; round < 2; ++round) {
        progress(QStringLiteral("satellites, round %1 of 2: %2 reports of 64 in view, 32 in use at %3/s")
                     .arg(round + 1).arg(perRound).arg(rate));
        QStringList order = round ? QStringList {SatellitePlugin, SatelliteRaw} : modes;
        QList<QStringList> sets;
        for (const QString &mode : order) {
            sets << (arguments(mode, perRound, rate, warmUp)
                     << QStringLiteral("--latencies") << m_options.scratch + QStringLiteral("/latency-") + mode);
        }
        QList<QJsonObject> results;
        if (!together(sets, &results, error))
            return false;
        for (int i = 0; i < results.size(); ++i) {
            const QJsonObject r = results.at(i).value(QStringLiteral("rounds")).toArray().first().toObject();
            const QString &mode = order.at(i);
            sent[mode] += r.value(QStringLiteral("sent")).toDouble();
            received[mode] += r.value(QStringLiteral("received")).toDouble();
            lost[mode] += r.value(QStringLiteral("lost")).toDouble() + r.value(QStringLiteral("duplicates")).toDouble()
                          + r.value(QStringLiteral("unexpected")).toDouble();
            malformed[mode] += r.value(QStringLiteral("malformed")).toDouble();
            cpuMain[mode] += seconds(r, QStringLiteral("receiver_main_s"));
            cpuAll[mode] += seconds(r, QStringLiteral("receiver_main_s")) + seconds(r, QStringLiteral("receiver_other_threads_s"));
        }
    }
    QMap<QString, LatencyStats> stats;
    QJsonObject json {{QStringLiteral("rate_per_s"), qint64(rate)},
                      {QStringLiteral("in_view"), 64},
                      {QStringLiteral("in_use"), 32},
                      {QStringLiteral("how"), QStringLiteral("receivers at once, both orders")}};
    for (const QString &mode : modes) {
        if (!stats[mode].addFile(m_options.scratch + QStringLiteral("/latency-") + mode)) {
            *error = QStringLiteral("no latencies from %1").arg(mode);
            return false;
        }
        QJsonObject one = stats[mode].toJson();
        one.insert(QStringLiteral("sent"), sent[mode]);
        one.insert(QStringLiteral("received"), received[mode]);
        one.insert(QStringLiteral("lost"), lost[mode]);
        one.insert(QStringLiteral("malformed"), malformed[mode]);
        one.insert(QStringLiteral("cpu_us_per_report_main_thread"), cpuMain[mode] / received[mode] * 1e6);
        one.insert(QStringLiteral("cpu_us_per_report"), cpuAll[mode] / received[mode] * 1e6);
        json.insert(mode.mid(10), one);
    }
    m_results.insert(QStringLiteral("satellites"), json);
    const LatencyStats &raw = stats[SatelliteRaw], &plugin = stats[SatellitePlugin];
    const bool whole = lost[SatellitePlugin] == 0 && malformed[SatellitePlugin] == 0;
    const Target &tLost = target(QStringLiteral("satellites, plugin reports lost or malformed"), QStringLiteral("0"),
                                 lost[SatellitePlugin] + malformed[SatellitePlugin], whole);

    m_table.addSection(QStringLiteral("5. Satellites: %1 reports each, 64 in view and 32 in use, at %2/s, typed relay, receivers at once")
                           .arg(count(2 * perRound)).arg(rate));
    m_table.addRow({QStringLiteral("latency median (us)"), fixed(raw.medianUs(), 1), QString(), fixed(plugin.medianUs(), 1),
                    ratio(plugin.medianUs() / raw.medianUs())});
    m_table.addRow({QStringLiteral("latency p99 (us)"), fixed(raw.p99Us(), 1), QString(), fixed(plugin.p99Us(), 1),
                    ratio(plugin.p99Us() / raw.p99Us())});
    m_table.addRow({QStringLiteral("latency max (us)"), fixed(raw.maxUs(), 1), QString(), fixed(plugin.maxUs(), 1),
                    ratio(plugin.maxUs() / raw.maxUs())});
    const double rawCpu = cpuAll[SatelliteRaw] / received[SatelliteRaw] * 1e6;
    const double pluginCpu = cpuAll[SatellitePlugin] / received[SatellitePlugin] * 1e6;
    m_table.addRow({QStringLiteral("receiver CPU per report (us)"), fixed(rawCpu, 1), QString(), fixed(pluginCpu, 1),
                    ratio(pluginCpu / rawCpu)});
    m_table.addRow({QStringLiteral("lost or malformed"), count(lost[SatelliteRaw] + malformed[SatelliteRaw]), QString(),
                    count(lost[SatellitePlugin] + malformed[SatellitePlugin]), QString(), QString(),
                    QStringLiteral("none"), yesNo(tLost.met)});
    return true;
}
