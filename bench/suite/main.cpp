// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "benchsuite.h"
#include "suiteservices.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>

#include <cstdio>

// bench-suite: runs the benchmarks on the session bus it is given (a
// private one: see bench/run.sh), prints the table and writes the JSON.
// Exit codes: 0 every target met, 1 bad command line or a run failed,
// 3 measured but some target missed.
int main(int argc, char *argv[])
{
    // The application object has to exist before the parser processes its arguments and before the
    // session bus is used.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Runs the plugin's benchmarks against baselines on the session bus."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("receiver"), QStringLiteral("The bench-receiver program."), QStringLiteral("path")},
        {QStringLiteral("emitter"), QStringLiteral("The bench-emitter program."), QStringLiteral("path")},
        {QStringLiteral("standin"), QStringLiteral("The geoclue-standin program."), QStringLiteral("path")},
        {QStringLiteral("plugins"), QStringLiteral("The plugin directory for QT_PLUGIN_PATH."), QStringLiteral("dir")},
        {QStringLiteral("json"), QStringLiteral("Where the figures go as JSON."), QStringLiteral("file")},
        {QStringLiteral("quick"), QStringLiteral("Fewer reports and cycles: for trying things out, noisier.")},
        {QStringLiteral("only"), QStringLiteral("Only these benchmarks, comma-separated: %1.").arg(BenchSuite::names().join(QStringLiteral(", "))),
         QStringLiteral("names")},
    });
    // process() ends the program itself on --help and on an unknown option, so the code below sees
    // only options declared above.
    parser.process(app);
    // Testing for an empty value catches an option left out and one given as an empty string
    // alike. The options quick and only may be absent.
    for (const char *required : {"receiver", "emitter", "standin", "plugins", "json"}) {
        if (parser.value(QLatin1String(required)).isEmpty()) {
            std::fprintf(stderr, "bench-suite: --%s is required; see --help\n", required);
            return 1;
        }
    }
    // Checked before the services are started, so that a missing bus is reported as such and not
    // as a failure of theirs.
    if (!QDBusConnection::sessionBus().isConnected()) {
        std::fputs("bench-suite: no session bus\n", stderr);
        return 1;
    }

    // QTemporaryDir replaces the XXXXXX with random characters and removes the directory when it
    // is destroyed. It is declared before the suite that gets its path, so it outlives it.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/geoclue-bench.XXXXXX"));
    if (!scratch.isValid()) {
        std::fputs("bench-suite: cannot make a scratch directory\n", stderr);
        return 1;
    }

    SuiteServices services(parser.value(QStringLiteral("standin")), parser.value(QStringLiteral("emitter")));
    QString error;
    if (!services.start(&error)) {
        std::fprintf(stderr, "bench-suite: %s\n", qPrintable(error));
        return 1;
    }

    BenchSuite::Options options;
    options.receiver = parser.value(QStringLiteral("receiver"));
    options.plugins = parser.value(QStringLiteral("plugins"));
    options.scratch = scratch.path();
    options.quick = parser.isSet(QStringLiteral("quick"));
    if (parser.isSet(QStringLiteral("only"))) {
        // Empty parts are dropped, so "a,,b" gives two names. Spaces are kept: "a, b" gives "a"
        // and " b", and the second matches no name without that space.
        options.only = parser.value(QStringLiteral("only")).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &name : options.only) {
            // Names are compared exactly, case included, and checked before any benchmark runs: a
            // typing error ends the program at once instead of after a long measurement.
            if (!BenchSuite::names().contains(name)) {
                std::fprintf(stderr, "bench-suite: no benchmark %s; see --help\n", qPrintable(name));
                return 1;
            }
        }
    }
    BenchSuite suite(options);
    const bool measured = suite.run(&error);
    // Stopped before the outcome is looked at, so that a failed run and a finished one both go
    // through here.
    services.stop();
    if (!measured) {
        std::fprintf(stderr, "bench-suite: %s\n", qPrintable(error));
        return 1;
    }

    // The table is printed before the JSON file is opened, so the figures still reach the terminal
    // when the file cannot be written.
    std::printf("\n%s", qPrintable(suite.table()));
    const QString jsonPath = parser.value(QStringLiteral("json"));
    QFile json(jsonPath);
    // An existing file is overwritten. write() returns -1 on an error and is not reached when
    // open() fails.
    if (!json.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || json.write(QJsonDocument(suite.json()).toJson(QJsonDocument::Indented)) < 0) {
        std::fprintf(stderr, "bench-suite: cannot write %s\n", qPrintable(jsonPath));
        return 1;
    }
    std::printf("\nfigures as JSON: %s\n", qPrintable(QFileInfo(jsonPath).absoluteFilePath()));
    std::printf("%s\n", suite.targetsMet() ? "every target met" : "some targets missed (marked NO)");
    // A missed target still leaves the full table and JSON behind; the exit code 3 tells a script
    // that this was not a failed run.
    return suite.targetsMet() ? 0 : 3;
}
