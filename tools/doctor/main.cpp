// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "doctor.h"
#include "geocluenames.h"
#include "signalwatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

// Turns the command line into the doctor's options, runs the doctor inside Qt's event loop and
// hands its result to the shell as the exit status. Wrong input is refused before a Doctor is
// made, with one line on stderr and the wrong-usage status. After that, control passes to the
// event loop: a timer starts the doctor, SIGINT and SIGTERM interrupt it, and its finished signal
// ends the loop. The statuses listed in this help text are an interface for scripts, so text and
// codes must change together.
const char description[] =
    "Says why a device has no fix: one screen with a section per layer (the session\n"
    "bus, the Geoclue 1 master, its providers, a fix through this project's plugin\n"
    "as Qt's loader gives it, Qt's position plugins, the last fix kept) and the\n"
    "likely fault on the last line. The exit status names the fault:\n"
    "  0 a fix came                        14 location is switched off\n"
    "  2 wrong usage                       15 no satellites seen\n"
    " 10 no session bus                    16 satellites seen, none strong enough\n"
    " 11 no Geoclue 1 master               17 four or more usable satellites, no fix\n"
    " 12 the master names no provider      18 Qt would load another plugin, or\n"
    " 13 the named provider does not          another plugin gives the default source\n"
    "    start or does not answer          19 fixes came, then stopped\n"
    "Where several faults hold, the status is the first layer's.";

int usageError(const QString &reason)
{
    // Returns the status instead of exiting, so main() can pass it on with a plain return.
    std::fprintf(stderr, "geoclue-doctor: %s; see --help\n", reason.toUtf8().constData());
    return DoctorReport::WrongUsage;
}

bool readLevel(const QString &text, int *level)
{
    // A name's place in the list is its level, so the order matters: "street" is 5, "detailed" is
    // 6.
    static const QStringList names{QStringLiteral("none"), QStringLiteral("country"), QStringLiteral("region"),
                                   QStringLiteral("locality"), QStringLiteral("postalcode"),
                                   QStringLiteral("street"), QStringLiteral("detailed")};
    bool ok = false;
    *level = text.toInt(&ok);
    // toInt() gives 0 for text that is no number, which would pass as "none"; hence the test of ok
    // and not of the value.
    if (!ok)
        *level = names.indexOf(text.toLower());
    // An unknown name comes out of indexOf() as -1 and is refused here, as is the number 7.
    return *level >= 0 && *level < names.size();
}

bool readResources(const QString &text, int *resources)
{
    bool ok = false;
    *resources = text.toInt(&ok);
    // A number is taken as the flags themselves; 0 would allow no resource at all and is refused.
    if (ok)
        return *resources > 0 && *resources <= GeoclueNames::AllResources;
    *resources = 0;
    // The flags of the names are joined, so "network,gps" sets both and a repeated name changes
    // nothing. Empty items are kept by split() and names are not trimmed, so "gps," and "gps,
    // cell" are refused. On false, the flags met so far remain in *resources.
    for (const QString &name : text.toLower().split(QLatin1Char(','))) {
        if (name == QLatin1String("network"))
            *resources |= GeoclueNames::NetworkResource;
        else if (name == QLatin1String("cell"))
            *resources |= GeoclueNames::CellResource;
        else if (name == QLatin1String("gps"))
            *resources |= GeoclueNames::GpsResource;
        else if (name == QLatin1String("all"))
            *resources |= GeoclueNames::AllResources;
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("geoclue-doctor"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(description));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"), QStringLiteral("Wait at most <seconds> for a fix (default 60)."),
        QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption levelOption(
        QStringLiteral("level"),
        QStringLiteral("The accuracy level asked of the master: 0-6 or none, country, region, locality, "
                       "postalcode, street, detailed (default none, as the plugin's position source asks)."),
        QStringLiteral("level"), QStringLiteral("none"));
    const QCommandLineOption resourcesOption(
        QStringLiteral("resources"),
        QStringLiteral("The resources the master may use: network, cell, gps, all, comma-separated, or "
                       "Geoclue's flags as a number (default all)."),
        QStringLiteral("list"), QStringLiteral("all"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("Print one JSON document instead of the screen."));
    parser.addOptions({timeoutOption, levelOption, resourcesOption, jsonOption});
    // process() would end the program with a status of its own on a wrong option. parse() leaves
    // that to usageError(), which is why help and version are handled by hand below.
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    // showHelp() and showVersion() end the process, so neither returns here. They come before the
    // values are checked: --help works even beside a bad --timeout.
    if (parser.isSet(helpOption))
        parser.showHelp(0);
    if (parser.isSet(versionOption))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("takes no arguments"));

    Doctor::Options options;
    bool ok = false;
    // value() gives the declared default when an option is absent, so "60", "none" and "all" pass
    // through the same checks as typed values.
    const int timeout = parser.value(timeoutOption).toInt(&ok);
    // The upper bound of one day keeps the milliseconds within an int: 86400 * 1000 is 86400000.
    if (!ok || timeout <= 0 || timeout > 86400)
        return usageError(QStringLiteral("--timeout takes whole seconds, 1 or more"));
    options.timeoutMs = timeout * 1000;
    if (!readLevel(parser.value(levelOption), &options.requirements.level))
        return usageError(QStringLiteral("--level takes 0-6 or a level's name"));
    if (!readResources(parser.value(resourcesOption), &options.requirements.resources))
        return usageError(QStringLiteral("--resources takes network, cell, gps, all or a number"));
    options.json = parser.isSet(jsonOption);

    Doctor doctor(options);
    SignalWatcher watcher;
    watcher.watch(SIGINT);
    watcher.watch(SIGTERM);
    QObject::connect(&watcher, &SignalWatcher::signalled, &doctor, &Doctor::interrupt);
    // The signal's argument becomes the exit status. Queued, it is delivered by the running event
    // loop; a direct exit() before exec() would have no effect.
    QObject::connect(&doctor, &Doctor::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    // Fires once exec() runs, so the doctor starts with a working event loop and all connections
    // made.
    QTimer::singleShot(0, &doctor, &Doctor::start);
    return app.exec();
}
