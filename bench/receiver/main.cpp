// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "benchreceiver.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QJsonDocument>

#include <cstdio>

namespace {

// Turns the command line into BenchReceiver::Options, has a BenchReceiver do the measuring, and
// prints its result. number() folds the outcome of each conversion into one shared flag, so main()
// reads the numeric options in a row and checks them once, together with the mode and the last-fix
// word. Only the JSON goes to stdout from here; complaints go to stderr, so a script can read the
// output without filtering.
quint32 number(const QCommandLineParser &parser, const char *name, bool *ok)
{
    bool good = true;
    // toUInt() clears the flag for text that is no number, for "-1" and for values past 32 bits
    // such as "5000000000". The next line only ever turns *ok from true to false, so a later good
    // number cannot hide an earlier bad one.
    const quint32 value = parser.value(QLatin1String(name)).toUInt(&good);
    *ok = *ok && good;
    return value;
}

} // namespace

// bench-receiver: one receiver of the benchmarks; prints its figures as one
// line of JSON. Exit codes: 0 measured, 1 bad command line, 2 failed.
int main(int argc, char *argv[])
{
    // Must exist before the parser reads the arguments through it and before the receiver is
    // built.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Takes reports from the benchmark provider (bench-emitter) on the session bus\n"
        "and prints what arrived, how late, and the CPU each process spent, as JSON."));
    parser.addHelpOption();
    // Defaults are strings and go through the same conversion as typed values, so a default that
    // is no number would make each run without that option fail. Entries without a value name are
    // plain switches, read with isSet().
    parser.addOptions({
        {QStringLiteral("mode"), QStringLiteral("One of: %1.").arg(BenchReceiver::modes().join(QStringLiteral(", "))),
         QStringLiteral("mode")},
        {QStringLiteral("count"), QStringLiteral("Reports per round, or cycles."), QStringLiteral("n"), QStringLiteral("1000")},
        {QStringLiteral("rate"), QStringLiteral("Reports per second; 0 as fast as the emitter can."), QStringLiteral("n"),
         QStringLiteral("0")},
        {QStringLiteral("rounds"), QStringLiteral("Rounds of reports."), QStringLiteral("n"), QStringLiteral("1")},
        {QStringLiteral("warm-up"), QStringLiteral("First reports of a round left out of the latencies."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("idle-ms"), QStringLiteral("How long a round of no reports lasts."), QStringLiteral("ms"),
         QStringLiteral("0")},
        {QStringLiteral("latencies"), QStringLiteral("Append the latencies (native int64 ns) to this file."),
         QStringLiteral("file")},
        {QStringLiteral("listen-only"), QStringLiteral("Start no rounds: another receiver does. Prints \"listening.\" on stderr once subscribed.")},
        {QStringLiteral("window"), QStringLiteral("Flat out, at most n reports ahead of this receiver."), QStringLiteral("n"),
         QStringLiteral("0")},
        {QStringLiteral("count-wakeups"), QStringLiteral("Count how often the main thread's event loop blocked in a round.")},
        {QStringLiteral("timeout"), QStringLiteral("Seconds a round may take."), QStringLiteral("s"), QStringLiteral("900")},
        {QStringLiteral("in-view"), QStringLiteral("Satellites a report has in view."), QStringLiteral("n"),
         QStringLiteral("64")},
        {QStringLiteral("in-use"), QStringLiteral("Satellites a report has in use."), QStringLiteral("n"),
         QStringLiteral("32")},
        {QStringLiteral("sample-memory"), QStringLiteral("Resident set before and after each round.")},
        {QStringLiteral("mark-syscalls"), QStringLiteral("Mark the start and end of a round with a system call for strace.")},
        {QStringLiteral("grace-ms"), QStringLiteral("How long a report may come after the emitter's Done."),
         QStringLiteral("ms"), QStringLiteral("1000")},
        {QStringLiteral("busy-us"), QStringLiteral("Positions: keep the main thread busy this long after each report."),
         QStringLiteral("us"), QStringLiteral("0")},
        {QStringLiteral("last-fix"), QStringLiteral("First fixes: \"remove\" the last-known-position file before each, or \"keep\"."),
         QStringLiteral("what"), QStringLiteral("keep")},
    });
    // Does not return for --help or an unknown option: it prints its text and ends the process
    // itself, with code 0 or 1.
    parser.process(app);

    BenchReceiver::Options options;
    bool ok = true;
    // Has no default, so a missing --mode gives an empty string, which the modes() test below then
    // judges.
    options.mode = parser.value(QStringLiteral("mode"));
    options.count = number(parser, "count", &ok);
    options.rate = number(parser, "rate", &ok);
    options.rounds = number(parser, "rounds", &ok);
    options.warmUp = number(parser, "warm-up", &ok);
    options.idleMs = number(parser, "idle-ms", &ok);
    options.timeoutS = int(number(parser, "timeout", &ok));
    options.window = number(parser, "window", &ok);
    options.latencyFile = parser.value(QStringLiteral("latencies"));
    options.listenOnly = parser.isSet(QStringLiteral("listen-only"));
    options.countWakeUps = parser.isSet(QStringLiteral("count-wakeups"));
    options.inView = number(parser, "in-view", &ok);
    options.inUse = number(parser, "in-use", &ok);
    options.sampleMemory = parser.isSet(QStringLiteral("sample-memory"));
    options.markSyscalls = parser.isSet(QStringLiteral("mark-syscalls"));
    options.graceMs = int(number(parser, "grace-ms", &ok));
    options.lastFix = parser.value(QStringLiteral("last-fix"));
    options.busyUs = int(number(parser, "busy-us", &ok));
    // Tested in every mode, also where no first fix is measured; the default "keep" passes.
    ok = ok && (options.lastFix == QLatin1String("keep") || options.lastFix == QLatin1String("remove"));
    // Stray words are refused rather than ignored: in "--rate 100 200" the 200 would otherwise be
    // dropped silently and the figures taken for something they are not.
    if (!ok || !BenchReceiver::modes().contains(options.mode) || !parser.positionalArguments().isEmpty()) {
        std::fputs("bench-receiver: bad command line; see --help\n", stderr);
        return 1;
    }

    // Declared after app, so it is destroyed before it.
    BenchReceiver receiver(options);
    QJsonObject result;
    QString error;
    // There is no app.exec() here: run() comes back with the outcome, so any event handling a
    // round needs has to happen inside it.
    if (!receiver.run(&result, &error)) {
        std::fprintf(stderr, "bench-receiver: %s\n", qPrintable(error));
        return 2;
    }
    // Compact form has no line breaks, which keeps the result to one line. The temporary byte
    // array lives until printf() returns, so the pointer into it stays valid.
    std::printf("%s\n", QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    // Gets the line out before the destructors of the receiver and the application run.
    std::fflush(stdout);
    return 0;
}
