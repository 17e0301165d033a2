/*
 * Runs a set of timing, cost, memory and idle benchmarks on receiver processes and gathers the
 * figures as a text table, a JSON object and a list of targets met or missed. run() calls the
 * sections in a fixed order and stops at the first that fails. A section builds Run descriptions,
 * has together() or alone() turn them into processes, and reads each receiver's JSON result. It
 * then adds to m_results, m_targets, m_table and m_notes, which table(), json() and targetsMet()
 * read afterwards. Memory and idle are split into two steps that share member state, so their
 * order in run() matters.
 */
#include "benchsuite.h"

#include "suiteservices.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// These strings go to the receiver as its --mode, serve as keys of the per-mode maps, and give the
// JSON keys once the prefix is cut off: mid(9) drops "position-" and leaves "raw". A renamed mode
// must keep a prefix of that length or the JSON keys change.
const QString Raw = QStringLiteral("position-raw");
const QString Baseline = QStringLiteral("position-baseline");
const QString BaselineUtc = QStringLiteral("position-baseline-utc");
const QString Plugin = QStringLiteral("position-plugin");
// Here the prefix is ten characters, so the satellite sections use mid(10): "satellite-plugin"
// becomes "plugin".
const QString SatelliteRaw = QStringLiteral("satellite-raw");
const QString SatelliteBaseline = QStringLiteral("satellite-baseline");
const QString SatellitePlugin = QStringLiteral("satellite-plugin");

// Fifteen minutes. together() spends it once for all its processes as a group, alone() and
// idleFinish() give it to each finish() call.
const int ReceiverTimeoutMs = 900000;

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Thousands apart, as people read counts.
QString count(double value)
{
    QString digits = QString::number(qint64(std::llround(value)));
    // Commas go in from the right. "1234567" gets one at 4 and one at 1 and becomes "1,234,567".
    // With a minus sign the loop stops above 1 instead of 0, so "-123456" becomes "-123,456" and
    // not "-,123,456".
    for (int i = digits.size() - 3; i > (digits.startsWith(QLatin1Char('-')) ? 1 : 0); i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

QString ratio(double value)
{
    return fixed(value, 3);
}

// The capitals make a missed target stand out when the table is skimmed.
QString yesNo(bool met)
{
    return met ? QStringLiteral("yes") : QStringLiteral("NO");
}

// Takes its argument by value because it sorts it: callers pair their vectors by index from run to
// run, and sorting in place would break those pairs.
double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    // With an even number of values the two middle ones are averaged: 1, 2, 4, 10 gives 3. The
    // empty case has returned already, so both indexes exist.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Gives 0 for no values, as median() and largest() do, since min_element would return the end
// iterator, which must not be read.
double smallest(const QVector<double> &values)
{
    return values.isEmpty() ? 0.0 : *std::min_element(values.cbegin(), values.cend());
}

double largest(const QVector<double> &values)
{
    return values.isEmpty() ? 0.0 : *std::max_element(values.cbegin(), values.cend());
}

// "median (least-most)" of per-round figures.
QString spread(const QVector<double> &values, int decimals)
{
    return QStringLiteral("%1 (%2-%3)")
        .arg(fixed(median(values), decimals), fixed(smallest(values), decimals), fixed(largest(values), decimals));
}

// The JSON twin of spread(). It also keeps the single values in the order they were measured, so
// that drift over the rounds can still be seen in the saved results.
QJsonObject spreadJson(const QVector<double> &values)
{
    QJsonArray all;
    for (double v : values)
        all.append(v);
    return QJsonObject {{QStringLiteral("median"), median(values)},
                        {QStringLiteral("least"), smallest(values)},
                        {QStringLiteral("most"), largest(values)},
                        {QStringLiteral("rounds"), all}};
}

// Receivers put their figures in an array of rounds, and most sections ask for one round only.
// With no rounds the result is an empty object, from which number() then reads zeros.
QJsonObject firstRound(const QJsonObject &result)
{
    return result.value(QStringLiteral("rounds")).toArray().first().toObject();
}

// A missing key, or one that holds no number, reads as 0. A misspelt key therefore does not fail,
// it shows up as a zero figure.
double number(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toDouble();
}

// Duplicates and unexpected reports count as much as missing ones, so that a duplicate cannot make
// up for a loss: one lost and one received twice gives 2, not 0.
double lostIn(const QJsonObject &round)
{
    return number(round, "lost") + number(round, "duplicates") + number(round, "unexpected");
}

double cpuSeconds(const QJsonObject &round, const QString &key)
{
    return round.value(QStringLiteral("cpu")).toObject().value(key).toDouble();
}

// Thread times sit one level deeper than the totals cpuSeconds() reads, under the name of the
// thread.
double threadSeconds(const QJsonObject &round, const QString &thread)
{
    return round.value(QStringLiteral("cpu")).toObject().value(QStringLiteral("receiver_threads_s")).toObject()
        .value(thread).toDouble();
}

// Seconds to microseconds a report: 0.5 s of main-thread time over 100000 received reports is 5
// us. A round that received nothing gives 0 instead of dividing by zero.
double mainUsPerReport(const QJsonObject &round)
{
    const double received = number(round, "received");
    return received > 0 ? cpuSeconds(round, QStringLiteral("receiver_main_s")) / received * 1e6 : 0.0;
}

// Least-squares slope of y over x.
double slope(const QVector<double> &x, const QVector<double> &y)
{
    const int n = x.size();
    // One point has no slope. The memory sections count a result of 0 as no growth.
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
    // For x = 1, 2, 3 and y = 10, 10, 13 the means are 2 and 11, sxy is 3 and sxx is 2, so the
    // slope is 1.5. When all x are equal sxx is 0 and the slope is given as 0.
    return sxx > 0 ? sxy / sxx : 0.0;
}

// Reads the instruction count from a callgrind output file. A file that cannot be opened, or that
// has neither line looked for, gives -1, and cost() takes anything not above 0 as a failure.
qint64 callgrindTotal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 total = -1;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // The last matching line wins. Only the first number after the colon is kept, the count of
        // the first event recorded: "totals: 52000 310" gives 52000.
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
    // Stays at -1 until both marks of a round were found, so that a failed reading differs from a
    // round with no calls. cost() checks for it before it divides.
    double main = -1;
    double others = 0;
};

SyscallCount straceCount(const QString &prefix, qint64 pid)
{
    SyscallCount counted;
    const QFileInfo base(prefix);
    // strace -ff adds a dot and the thread's id to the prefix, so this pattern collects the files
    // of all threads of one receiver. Prefixes must differ from receiver to receiver, or their
    // calls would be added together.
    const QStringList files = QDir(base.absolutePath()).entryList({base.fileName() + QStringLiteral(".*")}, QDir::Files);
    // A call that another thread interrupts is written as an unfinished line and a later
    // "resumed>" line: leaving out the second counts it once. Lines with "+++" report an exit and
    // those with "---" a signal, neither being a call.
    const auto isCall = [](const QByteArray &line) {
        return !line.contains("resumed>") && !line.contains(" +++ ") && !line.contains(" --- ");
    };
    double begins = -1, ends = -1;
    // On Linux the main thread's id equals the process id, which is how its file is told from the
    // others. The pid must be the receiver's own, not that of the strace process around it.
    QFile main(prefix + QLatin1Char('.') + QString::number(pid));
    if (!main.open(QIODevice::ReadOnly))
        return counted;
    double calls = 0;
    while (!main.atEnd()) {
        const QByteArray line = main.readLine();
        if (line.contains("geoclue-bench-round-begins")) {
            // With -ttt a line begins with the time in seconds since the epoch, so the text up to
            // the first space is the time of the mark. These times share one clock over all files,
            // which lets them be compared below.
            begins = line.left(line.indexOf(' ')).toDouble();
            // Counting starts afresh at the mark, and the two mark lines are not counted
            // themselves, as each is caught by a branch before the counting one.
            calls = 0;
        } else if (line.contains("geoclue-bench-round-ends")) {
            ends = line.left(line.indexOf(' ')).toDouble();
            break;
        } else if (begins >= 0 && isCall(line)) {
            ++calls;
        }
    }
    // Without both marks there is no span to count in, so main keeps its -1.
    if (begins < 0 || ends < 0)
        return counted;
    counted.main = calls;
    for (const QString &name : files) {
        // The main thread's file matches the pattern too. It has been counted between its marks
        // already and would otherwise be added to the other threads as well.
        if (name == QFileInfo(main.fileName()).fileName())
            continue;
        QFile thread(base.absolutePath() + QLatin1Char('/') + name);
        if (!thread.open(QIODevice::ReadOnly))
            continue;
        while (!thread.atEnd()) {
            const QByteArray line = thread.readLine();
            const double at = line.left(line.indexOf(' ')).toDouble();
            // The other threads carry no marks of their own, so the main thread's two times
            // decide, both ends included.
            if (at >= begins && at <= ends && isCall(line))
                ++counted.others;
        }
    }
    return counted;
}

} // namespace

// The eight headings fix the meaning of a cell by its place in the row. Sections that have no
// figure for a column pass an empty QString() to keep the later cells, above all target and met,
// under their headings.
BenchSuite::BenchSuite(const Options &options)
    : m_options(options),
      m_table({QStringLiteral("figure"), QStringLiteral("raw"), QStringLiteral("baseline"), QStringLiteral("plugin"),
               QStringLiteral("plugin/raw"), QStringLiteral("plugin/baseline"), QStringLiteral("target"),
               QStringLiteral("met")})
{
}

BenchSuite::~BenchSuite() = default;

// Returns false as soon as a section fails, with the reason in error. Missing a target is not a
// failure: the run goes on and targetsMet() tells of it.
bool BenchSuite::run(QString *error)
{
    m_results.insert(QStringLiteral("machine"),
                     QJsonObject {{QStringLiteral("cores"), QThread::idealThreadCount()},
                                  {QStringLiteral("qt"), QLatin1String(qVersion())},
                                  {QStringLiteral("quick"), m_options.quick}});
    // The idle processes measure while the benchmarks that send no reports run.
    const QString memory = QStringLiteral("memory"), idle = QStringLiteral("idle");
    // The && chain fixes the order and skips what follows a failure. memoryReports() floods the
    // bus, so it comes before idleStart(). memoryCycles() comes after it and also prints the rows
    // memoryReports() left in m_memoryRows. idleFinish() is last, so that the idle window runs
    // alongside the sections between.
    return (!wanted(QStringLiteral("latency")) || latency(error))
           && (!wanted(QStringLiteral("throughput")) || throughput(error))
           && (!wanted(QStringLiteral("cost")) || cost(error))
           && (!wanted(QStringLiteral("satellites")) || (satellites(error) && largeSatelliteReport(error)))
           && (!wanted(memory) || memoryReports(error)) && (!wanted(idle) || idleStart(error))
           && (!wanted(memory) || memoryCycles(error))
           && (!wanted(QStringLiteral("first-fix")) || firstFix(error)) && (!wanted(idle) || idleFinish(error));
}

// The same strings run() hands to wanted(), so a section added to one must be added to the other.
// "satellites", "memory" and "idle" each stand for two steps.
QStringList BenchSuite::names()
{
    return {QStringLiteral("latency"), QStringLiteral("throughput"), QStringLiteral("cost"), QStringLiteral("satellites"),
            QStringLiteral("memory"), QStringLiteral("first-fix"), QStringLiteral("idle")};
}

// An empty selection means every section. Both steps of a split section ask for the same name, so
// they are run or left out together.
bool BenchSuite::wanted(const QString &name) const
{
    return m_options.only.isEmpty() || m_options.only.contains(name);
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
                // The 1 is the space put before the word. A word is never split, so one wider than
                // the limit makes a longer line.
                if (line.size() + 1 + word.size() > 100) {
                    text += line + QLatin1Char('\n');
                    // One space here and the one put before each word indent the next lines by
                    // two, which lines them up with the text after "- ".
                    line = QStringLiteral(" ");
                }
                line += QLatin1Char(' ') + word;
            }
            text += line + QLatin1Char('\n');
        }
    }
    return text;
}

// Works on a copy of m_results, so it can be called at any time and more than once. Sections that
// did not run have no key of their own.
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

// True as well when no target was recorded, for instance before run() or when its first section
// failed, so the result of run() has to be looked at too.
bool BenchSuite::targetsMet() const
{
    for (const Target &t : m_targets) {
        if (!t.met)
            return false;
    }
    return true;
}

// Records a verdict and hands it back, so that the "met" cell of the table comes from the same
// value that targetsMet() and json() use. limit is text for the reader: the comparison itself is
// made by the caller and passed in as met, and the two must be changed together.
BenchSuite::Target &BenchSuite::target(const QString &name, const QString &limit, double value, bool met)
{
    m_targets.append({name, limit, value, met});
    return m_targets.last();
}

// Written to stderr, which keeps these lines apart from anything sent to stdout.
void BenchSuite::progress(const QString &text) const
{
    std::fprintf(stderr, "bench: %s\n", qPrintable(text));
    std::fflush(stderr);
}

// Not const, since it counts up m_receivers: each call without a dataDir makes a new directory,
// data-1, data-2 and so on, under the scratch directory. A given dataDir is used as it is, which
// is how firstFix() lets several processes share one saved position.
QProcessEnvironment BenchSuite::environment(bool debug, const QString &dataDir)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt's loader hides the plugin from processes that say they are tests.
    environment.remove(QStringLiteral("QT_QTESTLIB_RUNNING"));
    // Replaces an inherited value instead of adding to it, so that the receiver does not pick up a
    // plugin from a path set in the caller's environment.
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), m_options.plugins);
    // Set in both cases: an inherited rule could otherwise turn debug output on in a run meant to
    // be without it, and its cost would end up in the figures.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), debug ? QStringLiteral("qt.positioning.geoclue.debug=true")
                                                                 : QStringLiteral("qt.positioning.geoclue.debug=false"));
    // A last known position saved by an earlier receiver would be one report too many.
    const QString data = dataDir.isEmpty() ? m_options.scratch + QStringLiteral("/data-%1").arg(++m_receivers) : dataDir;
    QDir().mkpath(data);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    return environment;
}

// The mode has to stay at index 1, because largeSatelliteReport() reads it back from there to tell
// its results apart. A rate of 0 is what the flat-out sections pass. Callers append further
// options with <<.
QStringList BenchSuite::arguments(const QString &mode, quint32 count, quint32 rate, quint32 warmUp) const
{
    return {QStringLiteral("--mode"), mode, QStringLiteral("--count"), QString::number(count),
            QStringLiteral("--rate"), QString::number(rate), QStringLiteral("--warm-up"), QString::number(warmUp)};
}

// Turns a Run into a process that is not started yet. The environment is made anew here for each
// receiver, so two Runs without a dataDir never share a data directory.
std::unique_ptr<ReceiverProcess> BenchSuite::process(const Run &run, bool listenOnly)
{
    QString program = m_options.receiver;
    QStringList args = run.arguments;
    if (listenOnly)
        args << QStringLiteral("--listen-only");
    // The measuring tool becomes the program, and the receiver with its own arguments follows as
    // the tool's. callgrindOut is looked at first, so a Run with both paths set goes under
    // callgrind only. With neither the receiver runs natively.
    if (!run.callgrindOut.isEmpty()) {
        args = QStringList {QStringLiteral("--tool=callgrind"), QStringLiteral("--callgrind-out-file=") + run.callgrindOut,
                            program} + args;
        program = QStringLiteral("valgrind");
    } else if (!run.straceOut.isEmpty()) {
        // -ff writes one file a thread and -ttt puts a time with fractions of a second in front of
        // each call. straceCount() depends on both.
        args = QStringList {QStringLiteral("-ff"), QStringLiteral("-ttt"), QStringLiteral("-qq"), QStringLiteral("-o"),
                            run.straceOut, program} + args;
        program = QStringLiteral("strace");
    }
    return std::unique_ptr<ReceiverProcess>(new ReceiverProcess(program, args, environment(run.debug, run.dataDir)));
}

// Every receiver but the last is started at once and listens; the last, once
// they all do, starts the rounds. Each one's output is read all along, so
// that none waits on a full pipe.
bool BenchSuite::together(const QList<Run> &runs, QList<QJsonObject> *results, QString *error)
{
    std::vector<std::unique_ptr<ReceiverProcess>> processes;
    for (int i = 0; i < runs.size(); ++i) {
        const bool last = i + 1 == runs.size();
        if (last) {
            // Nothing has been sent yet when this wait begins, because the receivers started so
            // far have --listen-only. Starting the last one earlier would have the others miss its
            // first reports. With a single run the list is still empty and there is nothing to
            // wait for.
            for (auto &p : processes) {
                if (!p->waitUntilListening(error))
                    return false;
            }
        }
        // The process is stored before it is started, so every way out of this method destroys it
        // through its unique_ptr.
        processes.push_back(process(runs.at(i), !last));
        if (!processes.back()->start(false, error))
            return false;
    }
    // One deadline for the whole group, which runs from the moment the last receiver was started.
    const QDeadlineTimer deadline(ReceiverTimeoutMs);
    bool running = true;
    while (running && !deadline.hasExpired()) {
        running = false;
        // poll() stands to the left of || so that it is called for every process in every pass.
        // The other way round, the first one still running would keep the rest from being read. It
        // is given 20 until one is found running and 0 after that, which keeps a pass short
        // however many there are.
        for (auto &p : processes)
            running = p->poll(running ? 0 : 20) || running;
    }
    results->clear();
    for (auto &p : processes) {
        QJsonObject result;
        // Given 0 because the loop above has used up the waiting. Results are appended in the
        // order of runs, and callers match them by index. After a false return the list may be
        // empty or incomplete.
        if (!p->finish(0, &result, error))
            return false;
        results->append(result);
    }
    return true;
}

// For a receiver that must not share the machine or the bus with others. Without --listen-only it
// starts its rounds by itself.
bool BenchSuite::alone(const Run &run, QJsonObject *result, QString *error)
{
    std::unique_ptr<ReceiverProcess> p = process(run, false);
    return p->start(false, error) && p->finish(ReceiverTimeoutMs, result, error);
}

// 1. Send to positionUpdated, paced. The receivers listen at once to the
// same reports; each round starts them in another order, since the one the
// bus daemon serves first is the fastest. The verdicts are on the median of
// the per-round ratios: pooled rounds mix those orders.
bool BenchSuite::latency(QString *error)
{
    const quint32 total = m_options.quick ? 3000 : 20000;
    const quint32 rate = 1000;
    const quint32 warmUp = 100;
    const QStringList modes = {Raw, Baseline, Plugin};

    // Every order once: each receiver is as often first, second and last.
    QList<QStringList> orders;
    QStringList permutation = modes;
    // next_permutation() goes on to the next greater order and stops after the greatest, so it
    // yields all of them only from the sorted one: 3 modes give 6 orders, hence 6 rounds.
    std::sort(permutation.begin(), permutation.end());
    do
        orders << permutation;
    while (std::next_permutation(permutation.begin(), permutation.end()));

    QMap<QString, QVector<double>> medians, p99s, maxima;
    QMap<QString, double> sent, lost;
    // One ratio a round, each taken between receivers that heard the same reports in that round.
    QVector<double> medianOverRaw, medianOverBase, p99OverRaw, p99OverBase, baseOverRaw;
    for (int round = 0; round < orders.size(); ++round) {
        const quint32 rounds = quint32(orders.size());
        // The remainder goes to the first rounds, one report each: 20000 over 6 rounds is 3334
        // twice and 3333 four times, which adds up to the total again.
        const quint32 perRound = total / rounds + (quint32(round) < total % rounds ? 1 : 0);
        progress(QStringLiteral("latency, round %1 of %2: %3 reports at %4/s")
                     .arg(round + 1).arg(rounds).arg(perRound).arg(rate));
        const QStringList &order = orders.at(round);
        QList<Run> runs;
        for (const QString &mode : order)
            runs << Run {arguments(mode, perRound, rate, warmUp)};
        QList<QJsonObject> results;
        if (!together(runs, &results, error))
            return false;
        QMap<QString, QJsonObject> latency;
        for (int i = 0; i < results.size(); ++i) {
            const QJsonObject r = firstRound(results.at(i));
            // Results come back in the order of the runs, and those were built from order, so the
            // same index names the mode.
            const QString &mode = order.at(i);
            latency[mode] = r.value(QStringLiteral("latency")).toObject();
            medians[mode] << number(latency[mode], "median_us");
            p99s[mode] << number(latency[mode], "p99_us");
            maxima[mode] << number(latency[mode], "max_us");
            sent[mode] += number(r, "sent");
            lost[mode] += lostIn(r);
        }
        // last() is this round's figure, as the loop above has just appended one for each mode. A
        // round with the plugin at 210 us and raw at 200 us adds 1.05, whatever the level of the
        // other rounds.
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
    m_results.insert(QStringLiteral("latency"), json);

    // The ratio is taken within a round first and the median over the rounds second. Dividing the
    // medians of the two columns could set figures of different rounds against each other, so the
    // ratio cells of the table need not equal the quotient of the cells beside them.
    const double medianRatio = median(medianOverRaw), p99Ratio = median(p99OverRaw);
    const Target &tMedian = target(QStringLiteral("latency median, plugin/raw, median of rounds"),
                                   QStringLiteral("<= 1.05"), medianRatio, medianRatio <= 1.05);
    const Target &tP99 = target(QStringLiteral("latency p99, plugin/raw, median of rounds"), QStringLiteral("<= 1.05"),
                                p99Ratio, p99Ratio <= 1.05);
    const Target &tLost = target(QStringLiteral("latency run, plugin reports lost"), QStringLiteral("0"), lost[Plugin],
                                 lost[Plugin] == 0);
    // Added only when a limit is missed. It tells how much of the distance to raw the baseline has
    // as well, and so how much is left to the plugin.
    if (!tMedian.met || !tP99.met) {
        m_notes << QStringLiteral(
                       "Latency: per round, the baseline, which only builds a QGeoPositionInfo and emits it, is %1 x raw "
                       "at the median (least-most over rounds); the plugin is %2 x the baseline at the median and %3 x "
                       "at p99.")
                       .arg(spread(baseOverRaw, 3), spread(medianOverBase, 3), spread(p99OverBase, 3));
    }

    m_table.addSection(QStringLiteral("1. Latency, send to slot: %1 reports each at %2/s, receivers at once, %3 rounds "
                                      "in every order; median of rounds (least-most)")
                           .arg(count(total)).arg(rate).arg(orders.size()));
    m_table.addRow({QStringLiteral("median (us)"), spread(medians[Raw], 1), spread(medians[Baseline], 1),
                    spread(medians[Plugin], 1), spread(medianOverRaw, 3), spread(medianOverBase, 3),
                    QStringLiteral("<= 1.05 x raw"), yesNo(tMedian.met)});
    m_table.addRow({QStringLiteral("p99 (us)"), spread(p99s[Raw], 1), spread(p99s[Baseline], 1), spread(p99s[Plugin], 1),
                    spread(p99OverRaw, 3), spread(p99OverBase, 3), QStringLiteral("<= 1.05 x raw"), yesNo(tP99.met)});
    m_table.addRow({QStringLiteral("max of all rounds (us)"), fixed(largest(maxima[Raw]), 1),
                    fixed(largest(maxima[Baseline]), 1), fixed(largest(maxima[Plugin]), 1)});
    m_table.addRow({QStringLiteral("lost"), count(lost[Raw]), count(lost[Baseline]), count(lost[Plugin]), QString(),
                    QString(), QStringLiteral("none"), yesNo(tLost.met)});
    return true;
}

// 2. As fast as the emitter can; each receiver alone, in the order
// raw, baseline, plugin, plugin, baseline, raw (twice), so that drift over
// the runs favours none. Reports per second are bound by the bus daemon and
// QtDBus's own thread for every receiver; what the plugin decides is the
// main thread's CPU per report, which the verdict is on.
bool BenchSuite::throughput(QString *error)
{
    const quint32 reports = 100000;
    // Each receiver's two places add up to 7 (raw 1 and 6, baseline 2 and 5, plugin 3 and 4), so a
    // steady drift weighs on all three alike. The plugin's runs also lie next to a baseline run
    // each, which the ratios below depend on.
    const QStringList block {Raw, Baseline, Plugin, Plugin, Baseline, Raw};
    // Run to run a report's CPU time changes by a fifth here: three blocks.
    const QStringList order = m_options.quick ? block : block + block + block;
    // Totals over all runs of one receiver, with CPU times and window in seconds. Ratios are
    // formed from the totals, so a longer run weighs more, while mainPerRun keeps the single runs
    // for medians and pairs.
    struct Sum
    {
        double received = 0, lost = 0, window = 0, emitter = 0, daemon = 0, main = 0, bus = 0, wakeUps = 0;
        QJsonArray rates;
        QVector<double> mainPerRun;  // us a report, run by run
        double rate() const { return received / window; }
        // CPU seconds for each second of the window: 0.4 s of CPU in windows of 2 s is 0.2 of a
        // core.
        double share(double seconds) const { return seconds / window; }
        // For example 0.5 s and 0.7 s over two runs of 100000 reports each come to 6 us a report.
        double mainPerReport() const { return main / received * 1e6; }
    };
    QMap<QString, Sum> sums;
    for (int i = 0; i < order.size(); ++i) {
        progress(QStringLiteral("throughput, run %1 of %2: %3, %4 reports flat out")
                     .arg(i + 1).arg(order.size()).arg(order.at(i)).arg(reports));
        QJsonObject result;
        if (!alone(Run {arguments(order.at(i), reports, 0) << QStringLiteral("--count-wakeups")}, &result, error))
            return false;
        const QJsonObject r = firstRound(result);
        Sum &s = sums[order.at(i)];
        s.wakeUps += number(r, "main_wakeups");
        s.received += number(r, "received");
        s.lost += lostIn(r);
        s.window += number(r, "window_s");
        s.emitter += cpuSeconds(r, QStringLiteral("emitter_s"));
        s.daemon += cpuSeconds(r, QStringLiteral("daemon_s"));
        s.main += cpuSeconds(r, QStringLiteral("receiver_main_s"));
        // Looked up by the thread name "QDBusConnection". If the receiver lists no thread of that
        // name the share reads as 0 and that thread can never come out as the busiest.
        s.bus += threadSeconds(r, QStringLiteral("QDBusConnection"));
        s.rates.append(number(r, "delivered_per_s"));
        s.mainPerRun << mainUsPerReport(r);
    }

    QJsonObject json {{QStringLiteral("reports_per_run"), qint64(reports)},
                      {QStringLiteral("how"), QStringLiteral("each receiver alone; raw, baseline, plugin, plugin, baseline, raw, ...")}};
    QMap<QString, QString> limiter;
    for (const QString &mode : {Raw, Baseline, Plugin}) {
        const Sum &s = sums[mode];
        // The four places where a report costs CPU on its way. The one closest to a full core is
        // named as what limits the rate.
        const QList<QPair<QString, double>> loads {
            {QStringLiteral("bench-emitter"), s.share(s.emitter)},
            {QStringLiteral("dbus-daemon"), s.share(s.daemon)},
            {QStringLiteral("receiver main thread"), s.share(s.main)},
            {QStringLiteral("receiver QtDBus thread"), s.share(s.bus)}};
        QJsonObject utilisation;
        // Starts below any real load, so that a name is chosen even when all four are 0. On a tie
        // the earlier entry stays.
        QPair<QString, double> busiest {QString(), -1};
        for (const auto &load : loads) {
            utilisation.insert(load.first, load.second);
            if (load.second > busiest.second)
                busiest = load;
        }
        // A load of 0.973 is shown as "97% of a core".
        limiter[mode] = QStringLiteral("%1 (%2% of a core)").arg(busiest.first).arg(qRound(busiest.second * 100));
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
    // Index i means the same block half for all three. In the first block plugin run 3 is set
    // against baseline run 2, and plugin run 4 against baseline run 5. The lists are equally long,
    // as every block holds each receiver twice, and raw is indexed on the strength of that.
    for (int i = 0; i < plugin.mainPerRun.size() && i < base.mainPerRun.size(); ++i) {
        cpuRatios << plugin.mainPerRun[i] / base.mainPerRun[i];
        cpuOverRaw << plugin.mainPerRun[i] / raw.mainPerRun[i];
    }
    const double cpuOverBase = median(cpuRatios);
    // The highest share over the three receivers. One overloaded emitter is enough to spoil the
    // comparison, as the rate would then be the emitter's.
    double emitterLoad = 0;
    for (const Sum &s : sums)
        emitterLoad = qMax(emitterLoad, s.share(s.emitter));
    json.insert(QStringLiteral("main_thread_cpu_plugin_over_baseline"), spreadJson(cpuRatios));
    json.insert(QStringLiteral("delivered_plugin_over_raw"), plugin.rate() / raw.rate());
    m_results.insert(QStringLiteral("throughput"), json);

    const Target &tCpu = target(QStringLiteral("main-thread CPU per position report, plugin/baseline, median of run pairs"),
                                QStringLiteral("<= 0.75"), cpuOverBase, cpuOverBase <= 0.75);
    const Target &tLost = target(QStringLiteral("throughput run, plugin reports lost"), QStringLiteral("0"), plugin.lost,
                                 plugin.lost == 0);
    // This one judges the measurement and not the plugin: above half a core the emitter gets close
    // to being the limit itself.
    const Target &tEmitter = target(QStringLiteral("throughput run, emitter's share of a core"), QStringLiteral("<= 0.5"),
                                    emitterLoad, emitterLoad <= 0.5);

    m_table.addSection(QStringLiteral("2. Throughput: %1 reports a run as fast as the emitter can, %2 runs each, each "
                                      "receiver alone; median of runs (least-most), plugin against the baseline run "
                                      "beside it")
                           .arg(count(reports)).arg(order.size() / 3));
    m_table.addRow({QStringLiteral("main thread CPU per report (us)"), spread(raw.mainPerRun, 2),
                    spread(base.mainPerRun, 2), spread(plugin.mainPerRun, 2), spread(cpuOverRaw, 3),
                    spread(cpuRatios, 3), QStringLiteral("<= 0.75 x baseline"), yesNo(tCpu.met)});
    // At least 1 in the divisor, so that a missing or zero wake-up count gives the number of
    // reports instead of infinity.
    const auto perWakeUp = [](const Sum &s) { return fixed(s.received / qMax(1.0, s.wakeUps), 1); };
    m_table.addRow({QStringLiteral("  reports per wake-up"), perWakeUp(raw), perWakeUp(base), perWakeUp(plugin)});
    m_table.addRow({QStringLiteral("delivered (reports/s)"), count(raw.rate()), count(base.rate()), count(plugin.rate()),
                    ratio(plugin.rate() / raw.rate()), ratio(plugin.rate() / base.rate())});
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
    m_table.addLine(QStringLiteral("reports/s are the bus's: limited by raw %1; baseline %2; plugin %3")
                        .arg(limiter[Raw], limiter[Baseline], limiter[Plugin]));
    return true;
}

// 3. What a report costs the receiver, paced so that each wake-up of its
// main thread handles one: instructions under callgrind (a run of reports
// less a run of none as long), main-thread CPU time, and system calls
// under strace. All of a kind's receivers listen to the same reports.
bool BenchSuite::cost(QString *error)
{
    // One receiver to measure. The name is the key of the result maps and of the JSON, and part of
    // the output file names, so it must be unique over all kinds. The mode would not do, because
    // "plugin" and "plugin_debug" share one.
    struct Case
    {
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
        quint32 rate;
    };
    const QList<Kind> kinds {
        {QStringLiteral("position"),
         {{QStringLiteral("raw"), Raw, false},
          {QStringLiteral("baseline"), Baseline, false},
          {QStringLiteral("baseline_utc"), BaselineUtc, false},
          {QStringLiteral("plugin"), Plugin, false},
          {QStringLiteral("plugin_debug"), Plugin, true}},
         m_options.quick ? 300u : 1000u, 100},
        {QStringLiteral("satellite"),
         {{QStringLiteral("satellite_raw"), SatelliteRaw, false},
          {QStringLiteral("satellite_baseline"), SatelliteBaseline, false},
          {QStringLiteral("satellite_plugin"), SatellitePlugin, false}},
         m_options.quick ? 100u : 300u, 20}};

    // Filled by case name over both kinds. Only cases that also ran natively get an entry in cpu,
    // which is what decides later whether time and system calls are written to the JSON.
    QMap<QString, double> instructions, perWakeUp, cpu, syscallsMain, syscallsOthers;
    QJsonObject json;
    for (const Kind &kind : kinds) {
        const QList<Case> &cases = kind.cases;
        const quint32 reports = kind.reports, rate = kind.rate;
        // As long as the reports take to send, so that what the process does merely by running for
        // that time cancels out: 1000 reports at 100/s give 10000 ms, 300 at 20/s give 15000 ms.
        const quint32 idleMs = reports * 1000 / rate;
        json.insert(kind.name, QJsonObject {{QStringLiteral("reports"), qint64(reports)},
                                            {QStringLiteral("rate_per_s"), qint64(rate)}});
        QMap<QString, qint64> idleTotal;
        // The pass without reports must come first, since the second one subtracts its totals. It
        // runs under callgrind only.
        for (int withReports = 0; withReports < 2; ++withReports) {
            progress(QStringLiteral("cost: %1 and the others of its kind, %2 reports at %3/s%4")
                         .arg(cases.first().name).arg(withReports ? reports : 0).arg(rate)
                         .arg(withReports ? QStringLiteral(", natively, under callgrind and under strace")
                                          : QStringLiteral(", under callgrind")));
            QList<Run> runs;
            // Runs beside runs, naming the case of each. Up to three runs belong to one case
            // (callgrind, strace, native), so the index into cases would not do.
            QStringList caseOf;
            for (const Case &c : cases) {
                Run run {arguments(c.mode, withReports ? reports : 0, rate) << QStringLiteral("--count-wakeups"),
                         c.debug};
                if (!withReports)
                    run.arguments << QStringLiteral("--idle-ms") << QString::number(idleMs);
                run.callgrindOut = m_options.scratch + QStringLiteral("/callgrind.%1.%2").arg(c.name).arg(withReports);
                runs << run;
                caseOf << c.name;
            }
            // Time and system calls for the receivers the targets compare.
            if (withReports) {
                for (const Case &c : cases) {
                    // Left out of both the traced and the native runs, whose conditions must stay
                    // the same: the JSON writes system calls wherever it finds a CPU time.
                    if (c.debug || c.mode == BaselineUtc)
                        continue;
                    // --mark-syscalls makes the receiver leave the two marks in the trace that
                    // straceCount() looks for. Without them the section ends with an error.
                    Run traced {arguments(c.mode, reports, rate) << QStringLiteral("--mark-syscalls")};
                    traced.straceOut = m_options.scratch + QStringLiteral("/strace.%1").arg(c.name);
                    runs << traced;
                    caseOf << c.name;
                }
                // The native ones last: the last one starts the round.
                for (const Case &c : cases) {
                    if (c.debug || c.mode == BaselineUtc)
                        continue;
                    runs << Run {arguments(c.mode, reports, rate)};
                    caseOf << c.name;
                }
            }
            QList<QJsonObject> results;
            if (!together(runs, &results, error))
                return false;
            for (int i = 0; i < results.size(); ++i) {
                const Run &run = runs.at(i);
                const QString &name = caseOf.at(i);
                const QJsonObject r = firstRound(results.at(i));
                // The costs below are divided by the number sent, not the number received, so a
                // single missing report would make each look cheaper. The section fails instead.
                // The pass without reports has nothing to check.
                if (withReports && number(r, "received") != reports) {
                    *error = QStringLiteral("%1 got %2 of %3 reports").arg(name).arg(number(r, "received")).arg(reports);
                    return false;
                }
                if (!run.callgrindOut.isEmpty()) {
                    const qint64 total = callgrindTotal(run.callgrindOut);
                    if (total <= 0) {
                        *error = QStringLiteral("no instruction count in %1").arg(run.callgrindOut);
                        return false;
                    }
                    if (!withReports) {
                        idleTotal[name] = total;
                    } else {
                        // If a run of none takes 50,000,000 instructions and one of 1000 reports
                        // 80,000,000, a report costs 30,000. Start-up, connecting and waiting are
                        // in both and drop out.
                        instructions[name] = double(total - idleTotal[name]) / reports;
                        // About 1 when the pacing works. A higher figure means the receiver fell
                        // behind and handled several reports at once, which makes the instruction
                        // count beside it too low to compare.
                        perWakeUp[name] = reports / qMax(1.0, number(r, "main_wakeups"));
                    }
                } else if (!run.straceOut.isEmpty()) {
                    // The pid comes from the receiver's own result, because the process started
                    // here is strace. It stands beside the rounds in the result, not inside one.
                    const SyscallCount calls = straceCount(run.straceOut, qint64(number(results.at(i), "pid")));
                    if (calls.main < 0) {
                        *error = QStringLiteral("no marked round in %1.*").arg(run.straceOut);
                        return false;
                    }
                    syscallsMain[name] = calls.main / reports;
                    syscallsOthers[name] = calls.others / reports;
                } else {
                    // From the run without any tool, as callgrind and strace both slow the main
                    // thread down.
                    cpu[name] = mainUsPerReport(r);
                }
            }
        }
        for (const Case &c : cases) {
            QJsonObject one {{QStringLiteral("instructions_per_report"), instructions[c.name]},
                             {QStringLiteral("reports_per_wakeup"), perWakeUp[c.name]}};
            // The debug and UTC cases have instruction counts only. Asking contains() first also
            // keeps operator[] from adding empty entries for them.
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
    m_results.insert(QStringLiteral("cost"), json);

    const Target &tPosition = target(QStringLiteral("instructions per position report, plugin/baseline"),
                                     QStringLiteral("<= 0.97"), plugin / base, plugin / base <= 0.97);
    const Target &tSatellite = target(QStringLiteral("instructions per satellite report, plugin/baseline"),
                                      QStringLiteral("<= 0.85"), satPlugin / satBase, satPlugin / satBase <= 0.85);

    // Prints one figure for raw, baseline and plugin of a kind. The prefix picks the kind:
    // "satellite_" and "plugin" make the key "satellite_plugin", and an empty prefix leaves the
    // position cases. A verdict appears only when a target is passed.
    const auto row = [&](const QString &figure, const QString &prefix, const QMap<QString, double> &values, int decimals,
                         const QString &limit = QString(), const Target *t = nullptr) {
        const double r = values.value(prefix + QStringLiteral("raw"));
        const double b = values.value(prefix + QStringLiteral("baseline"));
        const double p = values.value(prefix + QStringLiteral("plugin"));
        // Without decimals the value is shown as a count with thousands apart, which suits
        // instructions: 30512.4 becomes "30,512".
        const auto cell = [decimals](double v) { return decimals ? fixed(v, decimals) : count(v); };
        // A key that is not in the map reads as 0, and the ratio cell then stays empty instead of
        // showing a division by zero.
        m_table.addRow({figure, cell(r), cell(b), cell(p), r > 0 ? ratio(p / r) : QString(),
                        b > 0 ? ratio(p / b) : QString(), limit, t ? yesNo(t->met) : QString()});
    };
    m_table.addSection(QStringLiteral("3. Cost per report, paced (%1 positions at %2/s, %3 satellite reports at %4/s): "
                                      "instructions under callgrind less a run of none as long, system calls under strace")
                           .arg(count(kinds.at(0).reports)).arg(kinds.at(0).rate).arg(count(kinds.at(1).reports))
                           .arg(kinds.at(1).rate));
    row(QStringLiteral("position: instructions"), QString(), instructions, 0, QStringLiteral("<= 0.97 x baseline"),
        &tPosition);
    // Only the plugin has a debug case, and it is set against raw and baseline without debug
    // output. The row shows what logging adds and has no target.
    m_table.addRow({QStringLiteral("  the same, debug output on"), QString(), QString(), count(debug), ratio(debug / raw),
                    ratio(debug / base)});
    m_table.addRow({QStringLiteral("  baseline with a UTC timestamp"), QString(), count(utc), QString(), QString(),
                    QString(), QStringLiteral("(%1 x baseline)").arg(ratio(utc / base))});
    row(QStringLiteral("  main thread CPU (us)"), QString(), cpu, 2);
    row(QStringLiteral("  main thread system calls"), QString(), syscallsMain, 2);
    row(QStringLiteral("  other threads' system calls"), QString(), syscallsOthers, 2);
    row(QStringLiteral("  reports per wake-up"), QString(), perWakeUp, 2);
    row(QStringLiteral("satellites (64/32): instructions"), QStringLiteral("satellite_"), instructions, 0,
        QStringLiteral("<= 0.85 x baseline"), &tSatellite);
    row(QStringLiteral("  main thread CPU (us)"), QStringLiteral("satellite_"), cpu, 2);
    row(QStringLiteral("  main thread system calls"), QStringLiteral("satellite_"), syscallsMain, 2);
    row(QStringLiteral("  other threads' system calls"), QStringLiteral("satellite_"), syscallsOthers, 2);
    row(QStringLiteral("  reports per wake-up"), QStringLiteral("satellite_"), perWakeUp, 2);
    m_table.addLine(QStringLiteral("baseline/raw = %1 (positions), %2 (satellites): what building and emitting the "
                                   "values costs any plugin")
                        .arg(ratio(base / raw), ratio(satBase / satRaw)));
    m_table.addLine(QStringLiteral("paced, CPU time is mostly the wake-up's and varies with the receiver's place in the "
                                   "bus daemon's order; section 2 has it per report flat out"));
    return true;
}

// 4. Satellites, typed relay: raw, baseline and plugin at once, each round
// in another order; latency to the in-use list and main-thread CPU.
bool BenchSuite::satellites(QString *error)
{
    const quint32 total = m_options.quick ? 600 : 2000;
    const quint32 rate = 100;
    const quint32 warmUp = 10;
    // As in latency(), the three modes are sorted and then permuted, which gives six rounds with
    // each receiver twice in each place.
    const QStringList modes = {SatelliteRaw, SatelliteBaseline, SatellitePlugin};
    QList<QStringList> orders;
    QStringList permutation = modes;
    std::sort(permutation.begin(), permutation.end());
    do
        orders << permutation;
    while (std::next_permutation(permutation.begin(), permutation.end()));

    QMap<QString, QVector<double>> medians, p99s, cpu;
    QMap<QString, double> lost, malformed;
    QVector<double> overBase;
    for (int round = 0; round < orders.size(); ++round) {
        const quint32 perRound = total / quint32(orders.size());
        progress(QStringLiteral("satellites, round %1 of %2: %3 reports of 64 in view, 32 in use at %4/s")
                     .arg(round + 1).arg(orders.size()).arg(perRound).arg(rate));
        const QStringList &order = orders.at(round);
        QList<Run> runs;
        for (const QString &mode : order)
            runs << Run {arguments(mode, perRound, rate, warmUp)};
        QList<QJsonObject> results;
        if (!together(runs, &results, error))
            return false;
        for (int i = 0; i < results.size(); ++i) {
            const QJsonObject r = firstRound(results.at(i));
            const QString &mode = order.at(i);
            const QJsonObject latency = r.value(QStringLiteral("latency")).toObject();
            medians[mode] << number(latency, "median_us");
            p99s[mode] << number(latency, "p99_us");
            cpu[mode] << mainUsPerReport(r);
            lost[mode] += lostIn(r);
            malformed[mode] += number(r, "malformed");
        }
        // As in latency(), the ratio is formed within the round, before the next one appends its
        // own figures.
        overBase << medians[SatellitePlugin].last() / medians[SatelliteBaseline].last();
    }
    QJsonObject json {{QStringLiteral("rate_per_s"), qint64(rate)},
                      {QStringLiteral("in_view"), 64},
                      {QStringLiteral("in_use"), 32},
                      {QStringLiteral("how"), QStringLiteral("receivers at once, each round in another order")}};
    for (const QString &mode : modes) {
        json.insert(mode.mid(10), QJsonObject {{QStringLiteral("median_us"), spreadJson(medians[mode])},
                                               {QStringLiteral("p99_us"), spreadJson(p99s[mode])},
                                               {QStringLiteral("main_thread_cpu_us_per_report"), spreadJson(cpu[mode])},
                                               {QStringLiteral("lost"), lost[mode]},
                                               {QStringLiteral("malformed"), malformed[mode]}});
    }
    json.insert(QStringLiteral("plugin_over_baseline_median"), spreadJson(overBase));
    m_results.insert(QStringLiteral("satellites"), json);
    // A report that arrives damaged is as bad as one that does not arrive, so both counts must be
    // 0. The recorded value is their sum.
    const bool whole = lost[SatellitePlugin] == 0 && malformed[SatellitePlugin] == 0;
    const Target &tLost = target(QStringLiteral("satellites, plugin reports lost or malformed"), QStringLiteral("0"),
                                 lost[SatellitePlugin] + malformed[SatellitePlugin], whole);

    // Divides two receivers' figures round by round and gives the spread of the quotients. Both
    // vectors have one entry a round in the same order, so equal indexes belong to the same
    // reports.
    const auto ratios = [](const QVector<double> &a, const QVector<double> &b) {
        QVector<double> r;
        for (int i = 0; i < a.size() && i < b.size(); ++i)
            r << a[i] / b[i];
        return spread(r, 3);
    };
    m_table.addSection(QStringLiteral("4. Satellites: %1 reports each, 64 in view and 32 in use, at %2/s, receivers at "
                                      "once, %3 rounds in every order; median of rounds (least-most)")
                           .arg(count(total)).arg(rate).arg(orders.size()));
    m_table.addRow({QStringLiteral("latency median (us)"), spread(medians[SatelliteRaw], 1),
                    spread(medians[SatelliteBaseline], 1), spread(medians[SatellitePlugin], 1),
                    ratios(medians[SatellitePlugin], medians[SatelliteRaw]), spread(overBase, 3)});
    m_table.addRow({QStringLiteral("latency p99 (us)"), spread(p99s[SatelliteRaw], 1), spread(p99s[SatelliteBaseline], 1),
                    spread(p99s[SatellitePlugin], 1), ratios(p99s[SatellitePlugin], p99s[SatelliteRaw]),
                    ratios(p99s[SatellitePlugin], p99s[SatelliteBaseline])});
    m_table.addRow({QStringLiteral("main thread CPU per report (us)"), spread(cpu[SatelliteRaw], 1),
                    spread(cpu[SatelliteBaseline], 1), spread(cpu[SatellitePlugin], 1),
                    ratios(cpu[SatellitePlugin], cpu[SatelliteRaw]), ratios(cpu[SatellitePlugin], cpu[SatelliteBaseline])});
    m_table.addRow({QStringLiteral("lost or malformed"), count(lost[SatelliteRaw] + malformed[SatelliteRaw]),
                    count(lost[SatelliteBaseline] + malformed[SatelliteBaseline]),
                    count(lost[SatellitePlugin] + malformed[SatellitePlugin]), QString(), QString(),
                    QStringLiteral("none"), yesNo(tLost.met)});
    return true;
}

// Reports of 100,000 satellites, all in use: a sender that can send them
// must not freeze the receiver's main thread. Paced a second apart.
bool BenchSuite::largeSatelliteReport(QString *error)
{
    const quint32 satellites = 100000;
    const quint32 reports = 3;
    const double limitS = 0.5;
    progress(QStringLiteral("satellites: %1 reports of %2 in view, all in use").arg(reports).arg(satellites));
    // Changes the running emitter, not a single run: every report from here on has this size until
    // it is set back below.
    if (!SuiteServices::callEmitter(QStringLiteral("SetSatellites"), {satellites, satellites}, error))
        return false;
    QList<Run> runs;
    for (const QString &mode : {SatelliteRaw, SatelliteBaseline, SatellitePlugin}) {
        runs << Run {arguments(mode, reports, 1)
                     << QStringLiteral("--in-view") << QString::number(satellites) << QStringLiteral("--in-use")
                     << QString::number(satellites) << QStringLiteral("--grace-ms") << QStringLiteral("120000")};
    }
    QList<QJsonObject> results;
    const bool ran = together(runs, &results, error);
    QString restore;
    // The emitter goes back to 64 in view and 32 in use whether or not the receivers succeeded, so
    // the call stands before the && and is made either way. Its own error is passed on only if the
    // run went well, as the first failure says more.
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
        // Index 1 is where arguments() puts the mode. The options added for this test come after
        // it and do not move it.
        const QString mode = runs.at(i).arguments.at(1);
        // The slowest of the few reports, from microseconds to seconds: 250000 us is 0.25 s. A
        // median would hide a single long freeze.
        worst[mode] = number(r.value(QStringLiteral("latency")).toObject(), "max_us") / 1e6;
        lostOrBad[mode] = lostIn(r) + number(r, "malformed");
        json.insert(mode.mid(10), QJsonObject {{QStringLiteral("latency_max_s"), worst[mode]},
                                               {QStringLiteral("lost_or_malformed"), lostOrBad[mode]}});
    }
    m_results.insert(QStringLiteral("satellites_large"), json);
    const double plugin = worst[SatellitePlugin];
    // A fast answer with reports missing or malformed does not count as met, so met can be false
    // although the value is under the limit.
    const Target &t = target(QStringLiteral("100,000 satellites all in use, send to in-use list (s)"),
                             QStringLiteral("<= %1").arg(limitS), plugin,
                             plugin <= limitS && lostOrBad[SatellitePlugin] == 0);
    m_table.addRow({QStringLiteral("100,000 in view, all in use: slowest (s)"), fixed(worst[SatelliteRaw], 3),
                    fixed(worst[SatelliteBaseline], 3), fixed(plugin, 3), ratio(plugin / worst[SatelliteRaw]),
                    ratio(plugin / worst[SatelliteBaseline]), QStringLiteral("<= %1 s, all whole").arg(limitS),
                    yesNo(t.met)});
    return true;
}

// 5a. Peak resident memory over many reports, sampled along the way ("once
// warm" is the second half of each run), at most a window ahead of the
// client; then a flood with no window, where reports queue up wherever the
// receiver is slower than the bus.
bool BenchSuite::memoryReports(QString *error)
{
    const quint32 reportsPerRound = 100000;
    const quint32 rounds = m_options.quick ? 4 : 10;
    const quint32 flood = m_options.quick ? 100000 : 500000;
    // Growth allowed once warm: under a byte a report, less than any object
    // left behind would take, more than the allocator's own settling.
    const double reportLimitKiB = 64;
    // Flat out, reports would queue up in the client whenever it stalls and
    // grow its peak with what says nothing of the plugin: the emitter stays
    // at most a window ahead of what the client has.
    const quint32 window = 200;

    // Keyed by mode: the first and last peak for the table, the growth for the verdict, and the
    // losses, since a receiver that drops reports would look frugal.
    QMap<QString, double> first, last, growth, lost;
    qint64 firstAfter = 0;
    // Raw goes through the same rounds to show how much growth comes from the libraries and the
    // allocator alone. Only the plugin's is judged.
    for (const QString &mode : {QStringLiteral("memory-reports-raw"), QStringLiteral("memory-reports")}) {
        progress(QStringLiteral("memory: %1 reports, %2, %3 rounds").arg(reportsPerRound * rounds).arg(mode).arg(rounds));
        QJsonObject reports;
        QStringList args = arguments(mode, reportsPerRound, 0);
        args << QStringLiteral("--rounds") << QString::number(rounds) << QStringLiteral("--window") << QString::number(window);
        if (!alone(Run {args}, &reports, error))
            return false;
        QJsonArray samples;
        QVector<double> x, y;
        const QJsonArray all = reports.value(QStringLiteral("rounds")).toArray();
        for (int i = 0; i < all.size(); ++i) {
            const QJsonObject r = all.at(i).toObject();
            lost[mode] += lostIn(r);
            const QJsonObject m = r.value(QStringLiteral("memory")).toObject();
            samples.append(m);
            const double after = number(m, "after"), peak = number(m, "peak_kib");
            if (i == 0) {
                first[mode] = peak;
                firstAfter = qint64(after);
            }
            last[mode] = peak;
            // The first half is left out because caches and pools still fill up then. With 10
            // rounds of 100000 reports the fit begins at 500000.
            if (after >= double(reportsPerRound) * rounds / 2) {
                x << after;
                y << peak;
            }
        }
        // The slope is in KiB a report, so this makes it KiB per 100,000: 0.0005 KiB a report
        // becomes 50, which is within the limit of 64.
        growth[mode] = slope(x, y) * 100000;
        m_memory.insert(mode == QLatin1String("memory-reports") ? QStringLiteral("reports") : QStringLiteral("reports_raw"),
                        QJsonObject {{QStringLiteral("window"), qint64(window)},
                                     {QStringLiteral("samples"), samples},
                                     {QStringLiteral("lost"), lost[mode]},
                                     {QStringLiteral("peak_growth_kib_per_100000_second_half"), growth[mode]}});
    }
    const QString fed = QStringLiteral("memory-reports"), fedRaw = QStringLiteral("memory-reports-raw");
    const Target &tReports = target(QStringLiteral("peak RSS growth per 100,000 reports, second half (KiB)"),
                                    QStringLiteral("<= %1").arg(reportLimitKiB), growth[fed],
                                    growth[fed] <= reportLimitKiB && lost[fed] == 0);
    // memoryCycles() prints m_memoryRows, and it takes the first two rows as the growth rows and
    // puts its own after them. A row added ahead of the flood has to be matched by the index
    // there.
    m_memoryRows << QStringList {QStringLiteral("after %1 / %2 reports").arg(count(firstAfter), count(reportsPerRound * rounds)),
                                 QStringLiteral("%1 / %2").arg(count(first[fedRaw]), count(last[fedRaw])), QString(),
                                 QStringLiteral("%1 / %2").arg(count(first[fed]), count(last[fed]))};
    m_memoryRows << QStringList {QStringLiteral("  growth per 100,000, second half"), fixed(growth[fedRaw], 1), QString(),
                                 fixed(growth[fed], 1), QString(), QString(),
                                 QStringLiteral("<= %1 KiB").arg(reportLimitKiB), yesNo(tReports.met)};

    // The flood: where does a receiver slower than the bus keep what it has
    // not handled yet? QtDBus's thread reads every message off the socket
    // and queues it for the main thread; a queue of the plugin's own would
    // show as memory beyond the baseline's for as many reports waiting. The
    // flood is as fast as the bus delivers; slowed by a busy slot, baseline
    // and plugin fall behind it alike.
    // Slowed, fewer: Qt 5's QtDBus stops reading a connection for good once
    // libdbus holds its limit of messages not yet handled (about 440 MB of
    // client here), which a slowed flood of 500,000 can reach.
    const int slowUs = 15;
    const quint32 slowFlood = flood * 3 / 5;
    // One flood run. The key names its results, and the ending "_slowed" is what floodRow() adds
    // to find the slowed pair. Raw has no slowed run, so its cells stay empty there.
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
    QJsonObject floodJson {{QStringLiteral("reports"), qint64(flood)}, {QStringLiteral("slowed_reports"), qint64(slowFlood)},
                           {QStringLiteral("slowed_by_us"), slowUs}};
    for (const Flood &f : floods) {
        progress(QStringLiteral("memory: a flood of %1 reports, %2, no window").arg(f.reports).arg(f.key));
        QJsonObject result;
        // Run alone, so that the peak and the backlog come from this receiver's pace and not from
        // others competing for the bus.
        const Run run {arguments(f.mode, f.reports, 0) << QStringLiteral("--sample-memory") << QStringLiteral("--busy-us")
                                                       << QString::number(f.busyUs)};
        if (!alone(run, &result, error))
            return false;
        const QJsonObject r = firstRound(result);
        // The resident size before the flood is taken off the peak, which leaves what the waiting
        // reports needed and not the size of the process.
        const double before = number(r.value(QStringLiteral("memory_before")).toObject(), "rss_kib");
        const double peak = number(r.value(QStringLiteral("memory_after")).toObject(), "peak_kib");
        const double latencyS = number(r.value(QStringLiteral("latency")).toObject(), "max_any_us") / 1e6;
        rate[f.key] = number(r, "delivered_per_s");
        peakMiB[f.key] = (peak - before) / 1024;
        // Reports waiting at the worst, when the last is sent: those the
        // receiver, at its pace over the run, had not handled by then.
        const double sendS = number(r, "emitter_send_s"), windowS = number(r, "window_s");
        // Takes the receiver's pace as steady over the window. With 300000 reports sent in 3 s and
        // a window of 5 s, three fifths were handled by the end of sending and 120000 were
        // waiting. When the window is no longer than the sending, nothing was behind.
        backlog[f.key] = windowS > sendS ? f.reports * (1 - sendS / windowS) : 0;
        if (r.value(QStringLiteral("connection_stalled")).toBool())
            stalled << f.key;
        // Worked out only for more than 10000 waiting reports: with few of them, memory that has
        // nothing to do with the queue would be spread over a small number and look large.
        // Otherwise it is 0, which the table shows as "-".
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
    m_memory.insert(QStringLiteral("flood"), floodJson);
    // A client far behind loses reports at the bus daemon once the queue it
    // keeps for it is full: only the unslowed flood is judged.
    const double lostPlugin = floodLost[QStringLiteral("plugin")];
    const Target &tFloodLost = target(QStringLiteral("flood, plugin reports lost"), QStringLiteral("0"), lostPlugin,
                                      lostPlugin == 0);
    // Adds a row for one flood figure, with the suffix choosing the plain or the slowed runs.
    // Values of 0 appear as "-", so it is not used for the lost counts, where 0 is the good
    // result.
    const auto floodRow = [&](const QString &figure, const QString &suffix, const QMap<QString, double> &values) {
        const auto cell = [&](const QString &key) {
            const double v = values.value(key + suffix);
            return v > 0 ? count(v) : QStringLiteral("-");
        };
        m_memoryRows << QStringList {figure, suffix.isEmpty() ? cell(QStringLiteral("raw")) : QString(),
                                     cell(QStringLiteral("baseline")), cell(QStringLiteral("plugin"))};
    };
    m_memoryRows << QStringList {QStringLiteral("flood of %1, as fast as the bus delivers").arg(count(flood))};
    m_memoryRows << QStringList {QStringLiteral("  peak above start (MiB)"), fixed(peakMiB[QStringLiteral("raw")], 1),
                                 fixed(peakMiB[QStringLiteral("baseline")], 1), fixed(peakMiB[QStringLiteral("plugin")], 1)};
    floodRow(QStringLiteral("  reports behind at the worst"), QString(), backlog);
    floodRow(QStringLiteral("  delivered (reports/s)"), QString(), rate);
    m_memoryRows << QStringList {QStringLiteral("  lost"), count(floodLost[QStringLiteral("raw")]),
                                 count(floodLost[QStringLiteral("baseline")]), count(lostPlugin), QString(), QString(),
                                 QStringLiteral("none"), yesNo(tFloodLost.met)};
    // The ratio is left out when the baseline's peak rose by 1 MiB or less, as a quotient of two
    // such small figures says nothing.
    m_memoryRows << QStringList {QStringLiteral("  %1 with the slot busy %2 us more a report: peak above start (MiB)")
                                     .arg(count(slowFlood)).arg(slowUs),
                                 QString(), fixed(peakMiB[QStringLiteral("baseline_slowed")], 1),
                                 fixed(peakMiB[QStringLiteral("plugin_slowed")], 1), QString(),
                                 peakMiB[QStringLiteral("baseline_slowed")] > 1
                                     ? ratio(peakMiB[QStringLiteral("plugin_slowed")] / peakMiB[QStringLiteral("baseline_slowed")])
                                     : QString()};
    floodRow(QStringLiteral("    reports behind at the worst"), QStringLiteral("_slowed"), backlog);
    floodRow(QStringLiteral("    bytes per waiting report"), QStringLiteral("_slowed"), perQueued);
    floodRow(QStringLiteral("    delivered (reports/s)"), QStringLiteral("_slowed"), rate);
    m_memoryRows << QStringList {QStringLiteral("    lost (dropped by the bus daemon)"), QString(),
                                 count(floodLost[QStringLiteral("baseline_slowed")]),
                                 count(floodLost[QStringLiteral("plugin_slowed")])};

    if (!stalled.isEmpty()) {
        m_notes << QStringLiteral("Flood: the bus connection of %1 stopped delivering for good (QtDBus stops reading "
                                  "once libdbus holds its limit of messages not yet handled): what did not come counts "
                                  "as lost.")
                       .arg(stalled.join(QStringLiteral(", ")));
    }
    const double plugin = peakMiB[QStringLiteral("plugin_slowed")], base = peakMiB[QStringLiteral("baseline_slowed")];
    // Bytes a waiting report are compared, and not the peaks alone, because the two receivers need
    // not have fallen equally far behind. The note leaves the plugin a quarter of room: against
    // 1000 bytes for the baseline, 1250 still count as alike.
    const double pluginEach = perQueued[QStringLiteral("plugin_slowed")], baseEach = perQueued[QStringLiteral("baseline_slowed")];
    m_notes << QStringLiteral(
                   "Flood: as fast as the bus delivers (%1 reports/s to raw), baseline and plugin peak %2 and %3 MiB "
                   "above their start. With the slot busy %4 us more a report both fall behind "
                   "the flood: %5 and %6 reports behind at the worst, and the peak is %7 MiB for the baseline, which "
                   "has no queue of its own, against %8 MiB for the plugin (%9 and %10 bytes a waiting report). %11")
                   .arg(count(rate[QStringLiteral("raw")]), fixed(peakMiB[QStringLiteral("baseline")], 1),
                        fixed(peakMiB[QStringLiteral("plugin")], 1), QString::number(slowUs),
                        count(backlog[QStringLiteral("baseline_slowed")]), count(backlog[QStringLiteral("plugin_slowed")]),
                        fixed(base, 1), fixed(plugin, 1), count(baseEach), count(pluginEach))
                   .arg(pluginEach > 0 && baseEach > 0 && pluginEach <= baseEach * 1.25
                            ? QStringLiteral("The reports wait where the baseline's do, in QtDBus's receive queue, "
                                             "filled by its own thread while the main thread is slower than the flood; "
                                             "the plugin keeps none of its own.")
                            : QStringLiteral("The plugin keeps more a waiting report than the baseline: a queue of its own?"));
    return true;
}

// 5b. Peak resident memory over many create/start/stop/destroy cycles of
// both sources; then the memory section's table.
bool BenchSuite::memoryCycles(QString *error)
{
    const quint32 cycles = m_options.quick ? 2000 : 10000;
    // About ten bytes a cycle once warm: less than any object left behind.
    const double cycleLimitKiB = 1024;
    progress(QStringLiteral("memory: %1 create/start/stop/destroy cycles of both sources").arg(cycles));
    QJsonObject cycled;
    if (!alone(Run {arguments(QStringLiteral("memory-cycles"), cycles, 0)}, &cycled, error))
        return false;
    const QJsonArray samples = cycled.value(QStringLiteral("memory")).toArray();
    QVector<double> x, y;
    double first = 0, last = 0;
    qint64 firstAfter = 0;
    for (int i = 0; i < samples.size(); ++i) {
        const QJsonObject m = samples.at(i).toObject();
        const double after = number(m, "after"), peak = number(m, "peak_kib");
        // The first sample is kept for the table only. It is left out of the fit when it lies in
        // the first half.
        if (i == 0) {
            first = peak;
            firstAfter = qint64(after);
        }
        last = peak;
        // Only the second half counts, as for the reports: with 10000 cycles the fit begins at
        // 5000.
        if (after >= double(cycles) / 2) {
            x << after;
            y << peak;
        }
    }
    // KiB per 100,000 cycles. The limit of 1024 comes to about 10.5 bytes a cycle.
    const double growth = slope(x, y) * 100000;
    const double withoutProvider = number(cycled, "cycles_without_provider");
    const double referencesLeft = number(cycled, "references_left");
    m_memory.insert(QStringLiteral("cycles"), QJsonObject {{QStringLiteral("samples"), samples},
                                                           {QStringLiteral("cycles_without_provider"), withoutProvider},
                                                           {QStringLiteral("references_left"), referencesLeft},
                                                           {QStringLiteral("peak_growth_kib_per_100000_second_half"), growth}});
    // Written here and not in memoryReports(), because m_memory is complete only now: the reports
    // and the flood were put in before, the cycles just above.
    m_results.insert(QStringLiteral("memory"), m_memory);
    // Flat memory alone is not enough. A cycle whose source never took the provider would have
    // tested nothing, and a reference left behind is a leak even if it is too small to show in the
    // resident size.
    const Target &tCycles = target(QStringLiteral("peak RSS growth per 100,000 cycles, second half (KiB)"),
                                   QStringLiteral("<= %1").arg(cycleLimitKiB), growth,
                                   growth <= cycleLimitKiB && withoutProvider == 0 && referencesLeft == 0);

    // The 200 repeats the window constant of memoryReports(), so a change there has to be made
    // here as well.
    m_table.addSection(QStringLiteral("5. Memory: peak resident set of the client (KiB); reports flat out, at most 200 "
                                      "ahead; then flat out with none"));
    // The two growth rows for reports come first, then the rows for cycles, then the flood rows
    // from index 2 on. That keeps the figures measured with a window together, although the flood
    // ran before the cycles.
    for (int i = 0; i < 2 && i < m_memoryRows.size(); ++i)
        m_table.addRow(m_memoryRows.at(i));
    m_table.addRow({QStringLiteral("after %1 / %2 cycles").arg(count(firstAfter), count(cycles)), QString(), QString(),
                    QStringLiteral("%1 / %2").arg(count(first), count(last))});
    m_table.addRow({QStringLiteral("  growth per 100,000, second half"), QString(), QString(), fixed(growth, 1),
                    QString(), QString(), QStringLiteral("<= %1 KiB").arg(cycleLimitKiB), yesNo(tCycles.met)});
    m_table.addLine(QStringLiteral("cycles whose sources did not take the provider: %1; references left: %2")
                        .arg(count(withoutProvider), count(referencesLeft)));
    for (int i = 2; i < m_memoryRows.size(); ++i)
        m_table.addRow(m_memoryRows.at(i));
    return true;
}

// 6. From startUpdates() to the first fix, in fresh processes (cold: the
// first source of the process) and again in the same process (warm),
// without and with a last-known-position file, against a raw client that
// makes the same calls, each sent as soon as it can be.
bool BenchSuite::firstFix(QString *error)
{
    const int processes = m_options.quick ? 3 : 5;
    const int rounds = m_options.quick ? 4 : 6;
    const double ratioLimit = 1.25, fileLimitUs = 200, startLimitUs = 100;
    // Has the emitter answer position calls for the length of this section. It is switched off
    // again after the last process.
    if (!SuiteServices::callEmitter(QStringLiteral("AnswerPosition"), {true}, error))
        return false;

    // A file of the plugin's own making: a process that had a fix wrote it.
    const QString withFileData = m_options.scratch + QStringLiteral("/data-first-fix");
    QJsonObject primed;
    progress(QStringLiteral("first fix: a process that leaves a last-known-position file"));
    Run primer {arguments(QStringLiteral("first-fix-plugin"), 1, 0) << QStringLiteral("--last-fix")
                                                                    << QStringLiteral("remove")};
    // The same directory is given to the runs with a file below. The primer removes whatever file
    // is there first, so the one it leaves comes from its own fix.
    primer.dataDir = withFileData;
    if (!alone(primer, &primed, error))
        return false;

    // The values index names as well as the case level of the arrays below, so the two lists must
    // keep the same order.
    enum Case { RawCase, Without, With };
    const QStringList names {QStringLiteral("raw"), QStringLiteral("plugin_without_file"), QStringLiteral("plugin_with_file")};
    // The first index is 0 for cold and 1 for warm, the inner key is a Case. With 5 processes of 6
    // rounds, the first of them cold, a case gets 5 cold and 25 warm figures.
    QMap<int, QVector<double>> fix[2], afterReturn[2], start[2], create[2];  // [cold/warm][case]
    for (int p = 0; p < processes; ++p) {
        progress(QStringLiteral("first fix, process %1 of %2: raw, plugin without and with a file, %3 rounds each")
                     .arg(p + 1).arg(processes).arg(rounds));
        // The three cases take turns within each pass instead of running in blocks, so that a slow
        // spell of the machine falls on all of them.
        for (int c : {RawCase, Without, With}) {
            Run run {arguments(c == RawCase ? QStringLiteral("first-fix-raw") : QStringLiteral("first-fix-plugin"),
                               quint32(rounds), 0)
                     << QStringLiteral("--last-fix") << (c == With ? QStringLiteral("keep") : QStringLiteral("remove"))};
            // The other cases leave dataDir empty and get a new directory from environment(),
            // where no earlier receiver can have left a file.
            if (c == With)
                run.dataDir = withFileData;
            QJsonObject result;
            if (!alone(run, &result, error))
                return false;
            for (const QJsonValue &value : result.value(QStringLiteral("rounds")).toArray()) {
                const QJsonObject r = value.toObject();
                // Checks each round that a file was there exactly when the case wants one. A round
                // with the wrong start would put its time into the wrong column unnoticed, so the
                // section fails instead.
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
    QString off;
    // The measurements are complete at this point, so an error from switching off is put in a
    // string of its own and does not fail the section.
    SuiteServices::callEmitter(QStringLiteral("AnswerPosition"), {false}, &off);

    QJsonObject json {{QStringLiteral("processes"), processes}, {QStringLiteral("rounds_per_process"), rounds}};
    for (int w = 0; w < 2; ++w) {
        QJsonObject phase;
        for (int c : {RawCase, Without, With}) {
            phase.insert(names.at(c), QJsonObject {{QStringLiteral("first_fix_us"), spreadJson(fix[w][c])},
                                                   {QStringLiteral("first_fix_after_return_us"), spreadJson(afterReturn[w][c])},
                                                   {QStringLiteral("start_us"), spreadJson(start[w][c])},
                                                   {QStringLiteral("create_us"), spreadJson(create[w][c])}});
        }
        json.insert(w ? QStringLiteral("warm") : QStringLiteral("cold"), phase);
    }
    m_results.insert(QStringLiteral("first_fix"), json);

    m_table.addSection(QStringLiteral("6. First fix: %1 processes, %2 rounds each (the first cold, the others warm); "
                                      "raw: the same calls, pipelined; median (least-most) in us")
                           .arg(processes).arg(rounds));
    for (int w = 0; w < 2; ++w) {
        const QString phase = w ? QStringLiteral("warm") : QStringLiteral("cold");
        // Here the medians are divided by each other, unlike in latency(): the raw and plugin
        // rounds come from separate processes and make no pairs.
        const double r = median(fix[w][RawCase]), p = median(fix[w][Without]);
        const Target &tFix = target(QStringLiteral("first fix without a file, %1, plugin/raw").arg(phase),
                                    QStringLiteral("<= %1").arg(ratioLimit), p / r, p / r <= ratioLimit);
        m_table.addRow({QStringLiteral("%1: first fix, no file").arg(phase), spread(fix[w][RawCase], 1), QString(),
                        spread(fix[w][Without], 1), ratio(p / r), QString(),
                        QStringLiteral("<= %1 x raw").arg(ratioLimit), yesNo(tFix.met)});
        // Counted from the return of startUpdates() and not from its call, as the position comes
        // out of the file without waiting for the provider. The raw client has no such file, so
        // the limit is in microseconds and not a ratio.
        const double f = median(afterReturn[w][With]);
        const Target &tFile = target(QStringLiteral("first fix from the file after startUpdates() returns, %1 (us)").arg(phase),
                                     QStringLiteral("<= %1").arg(fileLimitUs), f, f <= fileLimitUs);
        m_table.addRow({QStringLiteral("  with a file, after startUpdates() returns"), QString(), QString(),
                        spread(afterReturn[w][With], 1), QString(), QString(),
                        QStringLiteral("<= %1 us").arg(fileLimitUs), yesNo(tFile.met)});
        // The + puts the two lists one after the other. Returning from startUpdates() is held to
        // the same limit with and without a file, so one median covers both.
        QVector<double> starts = start[w][Without] + start[w][With];
        const double s = median(starts);
        const Target &tStart = target(QStringLiteral("startUpdates() returns, %1 (us)").arg(phase),
                                      QStringLiteral("<= %1").arg(startLimitUs), s, s <= startLimitUs);
        m_table.addRow({QStringLiteral("  startUpdates() returns after"), spread(start[w][RawCase], 1), QString(),
                        spread(starts, 1), QString(), QString(), QStringLiteral("<= %1 us").arg(startLimitUs),
                        yesNo(tStart.met)});
        m_table.addRow({QStringLiteral("  createSource() (not timed above)"), QString(), QString(),
                        spread(create[w][Without] + create[w][With], 1)});
    }
    return true;
}

// 7. A process with both sources started and no reports, against one
// without sources measured alike: what the sources cost while nothing
// happens. Both measure while the first-fix and cycle benchmarks run,
// which send no reports and touch none of their names.
bool BenchSuite::idleStart(QString *error)
{
    const quint32 idleMs = m_options.quick ? 10000 : 60000;
    progress(QStringLiteral("idle: both sources started, %1 s without reports (alongside the next benchmarks)")
                 .arg(idleMs / 1000));
    Run plugin {{QStringLiteral("--mode"), QStringLiteral("idle-plugin"), QStringLiteral("--idle-ms"), QString::number(idleMs)}};
    Run none {{QStringLiteral("--mode"), QStringLiteral("idle-none"), QStringLiteral("--idle-ms"), QString::number(idleMs)}};
    // Kept in members because the processes go on after this method returns, until idleFinish()
    // collects them.
    m_idlePlugin = process(plugin, false);
    m_idleNone = process(none, false);
    // Both are started before either is waited for, so that their windows cover nearly the same
    // time. The waiting makes sure that both are up before the next section begins to load the
    // machine.
    return m_idlePlugin->start(false, error) && m_idleNone->start(false, error)
           && m_idlePlugin->waitUntilListening(error) && m_idleNone->waitUntilListening(error);
}

// Needs idleStart() to have succeeded, as it uses both process pointers unchecked. run() sees to
// that by asking for the same name before each and stopping at a failure.
bool BenchSuite::idleFinish(QString *error)
{
    progress(QStringLiteral("idle: waiting for the end of the window"));
    QJsonObject plugin, none;
    // Waits for what is left of the window. If the sections in between took longer than that, the
    // results are already there to be read.
    if (!m_idlePlugin->finish(ReceiverTimeoutMs, &plugin, error) || !m_idleNone->finish(ReceiverTimeoutMs, &none, error))
        return false;
    m_idlePlugin.reset();
    m_idleNone.reset();
    const double seconds = number(plugin, "idle_s");
    // What the sources add. Both processes ran side by side, so switches that come from the
    // runtime itself are in both and cancel out: 12 against 12 gives 0.
    const double switches = number(plugin, "switches") - number(none, "switches");
    const double cpuUs = number(plugin, "cpu_us") - number(none, "cpu_us");
    const double updates = number(plugin, "updates");
    m_results.insert(QStringLiteral("idle"), QJsonObject {{QStringLiteral("seconds"), seconds},
                                                          {QStringLiteral("plugin"), plugin},
                                                          {QStringLiteral("none"), none}});
    // A negative difference is met too, being chance and not a cost. An update that arrived would
    // mean the window was not idle, so updates must be 0 whatever the switches say.
    const Target &tIdle = target(QStringLiteral("idle %1 s: context switches beyond a process without sources").arg(seconds),
                                 QStringLiteral("0"), switches, switches <= 0 && updates == 0);
    // A thread that is not in the result reads as 0, which is what a process without a bus
    // connection may show for the QtDBus thread.
    const auto thread = [](const QJsonObject &result, const char *name, const char *key) {
        return result.value(QStringLiteral("threads")).toObject().value(QLatin1String(name)).toObject()
            .value(QLatin1String(key)).toDouble();
    };
    m_table.addSection(QStringLiteral("7. Idle: %1 s with both sources started and no reports; \"raw\" is a process "
                                      "without sources").arg(seconds));
    // The "raw" column holds the process without sources here, and the baseline column stays
    // empty. The heading above says so to the reader.
    m_table.addRow({QStringLiteral("context switches, all threads"), count(number(none, "switches")), QString(),
                    count(number(plugin, "switches")), QString(), QString(), QStringLiteral("+0"), yesNo(tIdle.met)});
    m_table.addRow({QStringLiteral("  main thread"), count(thread(none, "main", "switches")), QString(),
                    count(thread(plugin, "main", "switches"))});
    m_table.addRow({QStringLiteral("  QtDBus thread"), count(thread(none, "QDBusConnection", "switches")), QString(),
                    count(thread(plugin, "QDBusConnection", "switches"))});
    m_table.addRow({QStringLiteral("CPU (us), all threads"), fixed(number(none, "cpu_us"), 1), QString(),
                    fixed(number(plugin, "cpu_us"), 1)});
    m_table.addLine(QStringLiteral("updates delivered in the window: %1; CPU beyond the process without sources: %2 us")
                        .arg(count(updates), fixed(cpuUs, 1)));
    // Lists what woke the main thread, if anything did, so that a missed target can be traced to
    // an object and an event type.
    QStringList events;
    for (const QJsonValue &e : plugin.value(QStringLiteral("events")).toArray())
        events << e.toString();
    m_table.addLine(QStringLiteral("the main thread's events in the window (object, event type): %1")
                        .arg(events.isEmpty() ? QStringLiteral("none") : events.join(QStringLiteral("; "))));
    return true;
}
