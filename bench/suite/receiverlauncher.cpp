// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "receiverlauncher.h"

#include "receiverresult.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>

#include <algorithm>
#include <vector>

// Builds the command line and environment of receiver processes and runs them, one by itself or
// several at once on the same rounds. Both ways pass through process(), which wraps a run in
// callgrind or strace if it names an output file for one. In a group the last receiver sets off
// the rounds, so it must not start until the others listen. The results keep the order of the
// runs, which lets callers match them by index.
ReceiverLauncher::ReceiverLauncher(const QString &program, const QString &plugins, const QString &scratch)
    : m_program(program), m_plugins(plugins), m_scratch(scratch)
{
}

QProcessEnvironment ReceiverLauncher::environment(bool debug, const QString &dataDir)
{
    // A copy of this process's own environment: the changes below reach the receiver and nothing
    // else.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Qt's loader hides the plugin from processes that say they are tests.
    environment.remove(QStringLiteral("QT_QTESTLIB_RUNNING"));
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), m_plugins);
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), debug ? QStringLiteral("qt.positioning.geoclue.debug=true")
                                                                 : QStringLiteral("qt.positioning.geoclue.debug=false"));
    // A last known position saved by an earlier receiver would be one report too many.
    const QString data = dataDir.isEmpty() ? m_scratch + QStringLiteral("/data-%1").arg(++m_started) : dataDir;
    // The counter moves on only when no directory was given, so the first such receiver gets
    // data-1 and the next data-2. A caller that passes its own directory can have several runs
    // share it.
    QDir().mkpath(data);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    return environment;
}

QStringList ReceiverLauncher::arguments(const QString &mode, quint32 count, quint32 rate, quint32 warmUp) const
{
    // The mode has to stay at index 1: SatelliteBenchmark::largeReports() reads it back from there
    // to tell whose result it holds.
    return {QStringLiteral("--mode"), mode, QStringLiteral("--count"), QString::number(count),
            QStringLiteral("--rate"), QString::number(rate), QStringLiteral("--warm-up"), QString::number(warmUp)};
}

QList<QStringList> ReceiverLauncher::everyOrder(const QStringList &modes)
{
    QList<QStringList> orders;
    QStringList permutation = modes;
    // std::next_permutation() stops after the highest order, so starting from an unsorted list
    // would miss the orders below it. Three different modes give six orders; an empty list gives a
    // single empty order.
    std::sort(permutation.begin(), permutation.end());
    do
        orders << permutation;
    while (std::next_permutation(permutation.begin(), permutation.end()));
    return orders;
}

std::unique_ptr<ReceiverProcess> ReceiverLauncher::process(const Run &run, bool listenOnly)
{
    QString program = m_program;
    QStringList args = run.arguments;
    // Added before any wrapping, so that the option ends up behind the receiver's name and is not
    // taken as one of the tool's.
    if (listenOnly)
        args << QStringLiteral("--listen-only");
    // When both output files are set, callgrind wins and strace is not used.
    if (!run.callgrindOut.isEmpty()) {
        args = QStringList {QStringLiteral("--tool=callgrind"), QStringLiteral("--callgrind-out-file=") + run.callgrindOut,
                            program} + args;
        // Replaced last, because the list above still needs the receiver's own path as the program
        // the tool runs.
        program = QStringLiteral("valgrind");
    } else if (!run.straceOut.isEmpty()) {
        args = QStringList {QStringLiteral("-ff"), QStringLiteral("-ttt"), QStringLiteral("-qq"), QStringLiteral("-o"),
                            run.straceOut, program} + args;
        program = QStringLiteral("strace");
    }
    return std::unique_ptr<ReceiverProcess>(new ReceiverProcess(program, args, environment(run.debug, run.dataDir)));
}

// Every receiver but the last is started at once and listens; the last, once
// they all do, starts the rounds. Each one's output is read all along, so
// that none waits on a full pipe.
bool ReceiverLauncher::together(const QList<Run> &runs, QList<QJsonObject> *results, QString *error)
{
    // Owning the processes here means that an early return ends those still running, through their
    // destructor.
    std::vector<std::unique_ptr<ReceiverProcess>> processes;
    for (int i = 0; i < runs.size(); ++i) {
        const bool last = i + 1 == runs.size();
        if (last) {
            for (auto &p : processes) {
                if (!p->waitUntilListening(error))
                    return false;
            }
        }
        processes.push_back(process(runs.at(i), !last));
        if (!processes.back()->start(false, error))
            return false;
    }
    const QDeadlineTimer deadline(TimeoutMs);
    bool running = true;
    while (running && !deadline.hasExpired()) {
        running = false;
        // One poll in a pass may wait 20 ms, the first that finds its process running; those after
        // it get 0. Three running receivers thus cost about 20 ms a pass, not 60. poll() stands
        // left of || so that it is called, and reads output, even when running is already true.
        for (auto &p : processes)
            running = p->poll(running ? 0 : 20) || running;
    }
    results->clear();
    for (auto &p : processes) {
        QJsonObject result;
        // The shared deadline has done the waiting, so 0 grants no more: a receiver still running
        // now is killed and fails the group.
        if (!p->finish(0, &result, error))
            return false;
        results->append(result);
    }
    return true;
}

bool ReceiverLauncher::together(const QStringList &modes, quint32 count, quint32 rate, quint32 warmUp,
                                QMap<QString, QJsonObject> *rounds, QString *error)
{
    QList<Run> runs;
    for (const QString &mode : modes)
        runs << Run {arguments(mode, count, rate, warmUp)};
    QList<QJsonObject> results;
    if (!together(runs, &results, error))
        return false;
    rounds->clear();
    for (int i = 0; i < results.size(); ++i)
        rounds->insert(modes.at(i), ReceiverResult::firstRound(results.at(i)));
    return true;
}

bool ReceiverLauncher::alone(const Run &run, QJsonObject *result, QString *error)
{
    // Without --listen-only, as no other receiver is there to start the rounds.
    std::unique_ptr<ReceiverProcess> p = process(run, false);
    return p->start(false, error) && p->finish(TimeoutMs, result, error);
}
