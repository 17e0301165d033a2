// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "democlient.h"
#include "geocluenames.h"
#include "signalwatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <csignal>
#include <cmath>
#include <cstdio>

namespace {

// Takes the demo from its command line to the event loop in stages, each with its own exit code
// when it cannot go on. The options are read first, then the bus is asked for a Geoclue 1 master,
// then DemoClient creates its sources, so a missing master is told apart from a missing plugin.
// After that the event loop runs, and the code that DemoClient::finished carries, for an interrupt
// as for any other end, becomes that of the process.
const QString masterService = QLatin1String(GeoclueNames::MasterService);

const char description[] =
    "Shows what Qt's positioning module gets from Geoclue 1 through this project's\n"
    "plugin: it asks Qt's loader for a position source and a satellite source by the\n"
    "provider name \"geoclue\" (found through QT_PLUGIN_PATH, e.g. <build>/plugins)\n"
    "and prints each position (local time, latitude, longitude, altitude,\n"
    "horizontal accuracy, speed, heading) and each satellite update (in use of in\n"
    "view; each satellite's system letter and PRN, elevation, azimuth and signal\n"
    "strength, * in use; G GPS, R GLONASS, E Galileo, C BeiDou, J QZSS, ? other:\n"
    "Qt 5 tells GPS and GLONASS only).\n"
    "\n"
    "It uses the session bus that DBUS_SESSION_BUS_ADDRESS names: tools/demo.sh\n"
    "gives it a private one with the stand-in replaying a track. It ends after\n"
    "--count positions, when no position came for --idle seconds (the end of a\n"
    "track), or on Ctrl-C (SIGINT) or SIGTERM, with 0. Other exit codes: 1 bad\n"
    "command line, 2 no Geoclue 1 master on the bus, 3 plugin not found, 4 no\n"
    "position within --timeout seconds, or the position source failed.";

// Hands the code back so that main() can print the reason and leave in one return statement. The
// reason goes through "%s", so a percent sign in a bus error is printed as it stands.
int fail(int code, const QString &reason)
{
    std::fprintf(stderr, "geoclue-demo: %s\n", reason.toUtf8().constData());
    return code;
}

// Accepts "0" and "0.5"; refuses "", "2s" and "-1". *seconds is written even when the result is
// false, so use it only after true.
bool readSeconds(const QString &text, double *seconds)
{
    bool ok = false;
    *seconds = text.toDouble(&ok);
    return ok && std::isfinite(*seconds) && *seconds >= 0;
}

// A real Geoclue 1 need not be running: the bus can start it on demand.
bool hasMaster(QString *problem)
{
    // A false result with *problem left empty means that the bus works but has no master; main()
    // then words the message itself.
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Must come before the calls below: interface() gives a null pointer for a connection that is
    // not open.
    if (!bus.isConnected()) {
        *problem = QStringLiteral("no D-Bus session bus: ") + bus.lastError().message();
        return false;
    }
    if (bus.interface()->isServiceRegistered(masterService))
        return true;
    // Reached only when nobody owns the name. An error reply counts as "cannot be started".
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(masterService);
}

QString noMasterMessage(bool sessionBus)
{
    // The advice depends on the option: with --session-bus the user should look at the
    // installation, without it at tools/demo.sh.
    if (sessionBus) {
        return QStringLiteral("No Geoclue 1 master on the session bus (%1): it has no owner and "
                              "the bus cannot start one. Is Geoclue 1 installed?")
            .arg(masterService);
    }
    return QStringLiteral("No Geoclue 1 master on this session bus (%1). tools/demo.sh starts "
                          "the stand-in for one; --session-bus is for a real Geoclue 1.")
        .arg(masterService);
}

} // namespace

int main(int argc, char *argv[])
{
    // Must exist before the parser processes its arguments and before the session bus is used.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("geoclue-demo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(description));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption countOption(
        QStringLiteral("count"), QStringLiteral("Stop after <n> positions (default: no limit)."),
        QStringLiteral("n"), QStringLiteral("0"));
    // Has no default value here because the default depends on --session-bus; it is worked out
    // after parsing.
    const QCommandLineOption idleOption(
        QStringLiteral("idle"),
        QStringLiteral("Stop when no position came for <seconds> after the first; 0: never "
                       "(default 2, or 0 with --session-bus)."),
        QStringLiteral("seconds"));
    const QCommandLineOption timeoutOption(
        QStringLiteral("timeout"),
        QStringLiteral("Give up when no position came within <seconds>; 0: never (default 10)."),
        QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption sessionBusOption(
        QStringLiteral("session-bus"),
        QStringLiteral("Run against a real Geoclue 1 on your own session bus: say so clearly "
                       "when it has none, and wait for positions however far apart."));
    parser.addOptions({countOption, idleOption, timeoutOption, sessionBusOption});
    // Ends the process itself for --help, --version and unknown options, so the code below sees
    // only known ones.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fail(DemoClient::Usage, QStringLiteral("takes no arguments; see --help"));

    const bool sessionBus = parser.isSet(sessionBusOption);
    DemoClient::Options options;
    bool countOk = false;
    // toInt() refuses "5x" and "1.5" through countOk; "-3" parses and is refused by the sign test.
    options.count = parser.value(countOption).toInt(&countOk);
    if (!countOk || options.count < 0)
        return fail(DemoClient::Usage, QStringLiteral("--count takes a whole number, 0 or more"));
    // An --idle given by the user wins in both modes. Without it a replayed track ends after 2
    // quiet seconds, while a real Geoclue 1 may pause for any time.
    const QString idle = parser.isSet(idleOption) ? parser.value(idleOption)
                                                  : QString::number(sessionBus ? 0 : 2);
    if (!readSeconds(idle, &options.idleSeconds)
        || !readSeconds(parser.value(timeoutOption), &options.timeoutSeconds))
        return fail(DemoClient::Usage, QStringLiteral("--idle and --timeout take seconds, 0 or more"));

    QString problem;
    if (!hasMaster(&problem))
        return fail(DemoClient::NoGeoclue, problem.isEmpty() ? noMasterMessage(sessionBus) : problem);

    DemoClient client(options);
    if (!client.createSources(&problem))
        return fail(DemoClient::NoPlugin, problem);

    // Declared after the client and so destroyed before it: no signal can be delivered to a client
    // that is gone.
    SignalWatcher watcher;
    watcher.watch(SIGINT);
    watcher.watch(SIGTERM);
    QObject::connect(&watcher, &SignalWatcher::signalled, &client, &DemoClient::interrupt);
    // exit() acts only on a running event loop, so finished() has to be emitted after exec() has
    // begun. Connected before start() so that no result is missed.
    QObject::connect(&client, &DemoClient::finished, &app, &QCoreApplication::exit);
    client.start();
    return app.exec();
}
