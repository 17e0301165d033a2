// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "signalwatcher.h"
#include "skyview.h"
#include "snapshot.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQuickView>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Shows the live view in a window, or renders it to a picture file with no visible window, and
// reports the outcome as the exit code. The command line is checked in full before the scene
// loads, so a bad option costs nothing; after that the signal watcher and, if asked for, the
// snapshot are connected, and the event loop runs. A quit ends the loop with 0, while in snapshot
// mode the code comes with the snapshot's finished signal.
enum ExitCode { Usage = 1, NoPlugin = 3, NoScene = 6 };

const char description[] =
    "A live picture of what Qt's positioning module gets from Geoclue 1 through this\n"
    "project's plugin: a Qt Quick window with the fix from QML's PositionSource\n"
    "{ name: \"geoclue\" } (position, altitude, accuracy, speed, heading, the time of\n"
    "the fix and since when it is shown, the last time-out or error), a sky plot and\n"
    "signal bars of the satellites from the satellite source \"geoclue\" (filled: in\n"
    "use; colour: signal strength; the letter before the PRN: the system, as the\n"
    "legend says), and the track of the last fixes with a scale.\n"
    "Qt's loader finds the plugin through QT_PLUGIN_PATH, e.g. <build>/plugins.\n"
    "\n"
    "It uses the session bus that DBUS_SESSION_BUS_ADDRESS names: tools/demo.sh --view\n"
    "gives it a private one with the stand-in replaying a walk. With --snapshot it\n"
    "opens no window (offscreen), takes the picture after --after seconds and exits.\n"
    "Exit codes: 0 closed, stopped or picture written; 1 bad command line; 3 plugin\n"
    "not found; 4 no fix or no satellites by the time of the picture; 5 the picture\n"
    "could not be written; 6 the scene failed to load.";

const double defaultAfterSeconds = 15;

// Returns the code it was given, so that main can report and leave in a single return statement.
int fail(int code, const QString &reason)
{
    std::fprintf(stderr, "geoclue-view: %s\n", reason.toUtf8().constData());
    return code;
}

// The platform is chosen when the application starts, before its parser runs.
bool wantsSnapshot(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        // Both spellings the parser accepts, "--snapshot file" and "--snapshot=file"; 11 is the
        // length of "--snapshot=", so "--snapshots" matches neither.
        if (std::strcmp(argv[i], "--snapshot") == 0 || std::strncmp(argv[i], "--snapshot=", 11) == 0)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    if (wantsSnapshot(argc, argv))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Reads QT_QPA_PLATFORM while it is constructed, so the variable has to be set above; setting
    // it later would have no effect.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("geoclue-view"));
    QGuiApplication::setApplicationVersion(QStringLiteral("1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(description));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption snapshotOption(
        QStringLiteral("snapshot"), QStringLiteral("Write the picture to <file> (PNG) instead of showing a window."),
        QStringLiteral("file"));
    const QCommandLineOption afterOption(
        QStringLiteral("after"),
        QStringLiteral("Take the picture <seconds> after the start (default %1).").arg(defaultAfterSeconds),
        QStringLiteral("seconds"), QString::number(defaultAfterSeconds));
    parser.addOptions({snapshotOption, afterOption});
    // Exits the process itself for --help, --version and unknown options, so what follows sees
    // only options that parsed.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fail(Usage, QStringLiteral("takes no arguments; see --help"));
    bool afterOk = false;
    const double after = parser.value(afterOption).toDouble(&afterOk);
    if (!afterOk || !std::isfinite(after) || after < 0 || after > 3600)
        return fail(Usage, QStringLiteral("--after takes seconds, 0 to 3600"));
    // isSet tells a given option from its default: value() yields 15 either way, yet "--after 15"
    // without --snapshot is refused.
    if (parser.isSet(afterOption) && !parser.isSet(snapshotOption))
        return fail(Usage, QStringLiteral("--after goes with --snapshot"));

    SkyView view;
    QString problem;
    // A failed load that still left a root object means the scene itself came up, which gives 3;
    // without a root it gives 6.
    if (!view.load(&problem))
        return fail(view.root() ? NoPlugin : NoScene, problem);

    SignalWatcher watcher;
    watcher.watch(SIGINT);
    watcher.watch(SIGTERM);
    // Ctrl+C and a plain kill leave through the event loop, so exec returns 0 and the objects
    // above are destroyed normally.
    QObject::connect(&watcher, &SignalWatcher::signalled, &app, &QGuiApplication::quit);

    // Constructed in both modes, with an empty file name in window mode, but started only when the
    // option is set.
    Snapshot snapshot(&view, parser.value(snapshotOption), after);
    if (parser.isSet(snapshotOption)) {
        QObject::connect(&snapshot, &Snapshot::finished, &app, &QGuiApplication::exit);
        snapshot.start();
    }
    // Needed for a snapshot too; the offscreen platform then keeps the window off the desktop.
    view.window()->show();
    return app.exec();
}
