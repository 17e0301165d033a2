// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geoclue.h"
#include "nmeatrack.h"
#include "personality.h"
#include "standincontrol.h"
#include "standinservice.h"
#include "trackreplay.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>
#include <cstdio>

namespace {

enum ExitCode { Success = 0, Usage = 1, NoSessionBus = 2, NameTaken = 3 };

// Shown by --help. It repeats option names, exit codes and timings that are set in code, so a
// change to those has to be made here too. It is read as Latin-1, so keep it to plain ASCII.
const char description[] =
    "Stands in for the Geoclue 1 master and a position provider on the D-Bus\n"
    "session bus, for tests and the demo. It owns org.freedesktop.Geoclue.Master\n"
    "and org.freedesktop.Geoclue.Providers.StandIn, answers every Geoclue call\n"
    "with canned values, records every call it receives, and is steered through\n"
    "the control interface local.GeoclueStandIn at / on the name\n"
    "local.GeoclueStandIn.\n"
    "\n"
    "With --personality, the provider speaks as one of the providers that devices\n"
    "run: its name on the bus, its speed unit, its satellite record order, the\n"
    "calls it leaves unanswered and its cadence. documented (the default) is\n"
    "Geoclue as documented; gpsd3, hybris, hybris-community and mls are the\n"
    "others. The control call SetPersonality switches it later.\n"
    "\n"
    "With --replay, the provider plays an NMEA 0183 log instead of its canned\n"
    "reports: for each fix, PositionChanged, VelocityChanged (speed in knots) when\n"
    "speed or course changed, and SatelliteChanged (from GSV and GSA), at the\n"
    "log's pace divided by --speed; in the personality's dialect and cadence.\n"
    "GetPosition, GetVelocity and GetSatellite answer the latest of them (fields 0\n"
    "before the first). The track begins 200 ms after a client first asks for a\n"
    "report (GetPosition, GetVelocity, GetSatellite), or 1 s after the first\n"
    "PositionStart if none asks. After the track (without --loop) it prints\n"
    "\"end of track.\" and goes on answering with the last fix.\n"
    "\n"
    "With --names master or --names provider, it owns only that name and a\n"
    "control name of its own (local.GeoclueStandIn.Master or\n"
    "local.GeoclueStandIn.Provider), as a process started by D-Bus activation\n"
    "for that name; KillService of that name ends the process. --setup applies\n"
    "control calls before it takes its Geoclue name, for a process that a\n"
    "client's call starts.\n"
    "\n"
    "Prints \"ready.\" once it owns all its names. Exits with 1 on a bad command\n"
    "line or a track it cannot read, 2 when there is no session bus or it goes\n"
    "away, 3 when one of its names is taken, 0 after the control call Quit.";

// Returns the code instead of exiting, so main() can return it and its local objects are destroyed
// in the normal way.
int fatal(ExitCode code, const QString &reason)
{
    std::fprintf(stderr, "geoclue-standin: %s\n", qPrintable(reason));
    return code;
}

// Filled by readReplayOptions() and handed to startReplay(); the track is loaded only when enabled
// is set.
struct ReplaySettings
{
    bool enabled = false;
    NmeaTrack track;
    double speed = 1.0;
    bool loop = false;
};

// Which Geoclue names a process serves, and the control name it is steered by.
struct Role
{
    QStringList names;
    QString controlName;
    // Set when the process serves just one Geoclue name; main() then keeps the provider's naming
    // fixed and lets the process end with that name.
    bool single = false;
};

// Leaves *role as it was and returns false for an unknown word. Each choice has a control name of
// its own, so a master process and a provider process can run on the same bus at once.
bool roleFor(const QString &which, Role *role)
{
    if (which == QLatin1String("all"))
        *role = {StandInService::defaultServices(), StandInControl::service, false};
    else if (which == QLatin1String("master"))
        *role = {{Geoclue::masterService}, StandInControl::service + QStringLiteral(".Master"), true};
    else if (which == QLatin1String("provider"))
        *role = {{Geoclue::providerService}, StandInControl::service + QStringLiteral(".Provider"),
                 true};
    else
        return false;
    return true;
}

void addRoleOptions(QCommandLineParser *parser)
{
    parser->addOptions({
        {QStringLiteral("names"),
         QStringLiteral("Serve all names (default), or only the master's or the provider's."),
         QStringLiteral("all|master|provider"), QStringLiteral("all")},
        {QStringLiteral("personality"),
         QStringLiteral("Speak as that provider: %1 (default documented).")
             .arg(Personality::names().join(QStringLiteral(", "))),
         QStringLiteral("name"), QStringLiteral("documented")},
        {QStringLiteral("setup"),
         QStringLiteral("Control calls made before the Geoclue names are taken: "
                        "\"Member arg arg; Member arg\"."),
         QStringLiteral("calls")},
    });
}

void addReplayOptions(QCommandLineParser *parser)
{
    parser->addOptions({
        {QStringLiteral("replay"), QStringLiteral("Replay the NMEA 0183 log <file>."),
         QStringLiteral("file")},
        {QStringLiteral("speed"),
         QStringLiteral("Replay <factor> times as fast as the log's timestamps say (default 1)."),
         QStringLiteral("factor"), QStringLiteral("1")},
        {QStringLiteral("loop"), QStringLiteral("Start the track again after its end.")},
    });
}

// False, with the reason, on a bad flag or a track that cannot be read.
bool readReplayOptions(const QCommandLineParser &parser, ReplaySettings *settings, QString *error)
{
    const QString replay = QStringLiteral("replay");
    bool speedOk = false;
    // Without --speed this parses the option's default, \"1\", so speedOk is false only for text
    // the user gave.
    settings->speed = parser.value(QStringLiteral("speed")).toDouble(&speedOk);
    settings->loop = parser.isSet(QStringLiteral("loop"));
    settings->enabled = parser.isSet(replay);
    // The finite check is needed beside the comparison: NaN compares false with 0 and would
    // otherwise pass as a factor.
    if (!speedOk || !std::isfinite(settings->speed) || settings->speed <= 0) {
        *error = QStringLiteral("--speed takes a factor above 0");
        return false;
    }
    // isSet() rather than the value tells whether --speed was given, because the default would
    // look the same as an explicit 1.
    if (!settings->enabled && (parser.isSet(QStringLiteral("speed")) || settings->loop)) {
        *error = QStringLiteral("--speed and --loop need --replay");
        return false;
    }
    // load() leaves its reason in *error, which is read here before the longer message replaces
    // it. Path and reason go in through one arg() call, so a path with \"%2\" in it is not itself
    // filled in.
    if (settings->enabled && !settings->track.load(parser.value(replay), error)) {
        *error = QStringLiteral("cannot replay %1: %2").arg(parser.value(replay), *error);
        return false;
    }
    return true;
}

void startReplay(const ReplaySettings &settings, StandInService *standIn)
{
    auto *replay = new TrackReplay(settings.track, standIn, standIn);
    replay->setSpeed(settings.speed);
    replay->setLoop(settings.loop);
    // Connected before arm(), so the end of even a very short track is announced.
    QObject::connect(replay, &TrackReplay::finished, [] {
        std::fputs("end of track.\n", stdout);
        // Output to a pipe is buffered in blocks; without the flush a process waiting for this
        // line would not see it in time.
        std::fflush(stdout);
    });
    replay->arm();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("geoclue-standin"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(description));
    parser.addHelpOption();
    parser.addVersionOption();
    addRoleOptions(&parser);
    addReplayOptions(&parser);
    // Ends the process itself for --help, --version, an unknown option or a missing value, so the
    // code below sees only well-formed options.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fatal(Usage, QStringLiteral("takes no arguments; see --help"));
    QString error;
    Role role;
    if (!roleFor(parser.value(QStringLiteral("names")), &role))
        return fatal(Usage, QStringLiteral("--names takes all, master or provider"));
    const QString personality = parser.value(QStringLiteral("personality"));
    // Only the name is checked here, to refuse a bad one before connecting; setPersonality()
    // applies it once the service exists.
    if (!Personality::named(personality))
        return fatal(Usage, QStringLiteral("--personality takes %1")
                                .arg(Personality::names().join(QStringLiteral(", "))));
    ReplaySettings replay;
    if (!readReplayOptions(parser, &replay, &error))
        return fatal(Usage, error);

    // Declared after the application object and so destroyed before it.
    StandInService standIn(role.names);
    // The bus starts a process for one name by the name its service file gives.
    standIn.setProviderNaming(role.single ? StandInService::ProviderNaming::Fixed
                                          : StandInService::ProviderNaming::ByPersonality);
    // Only a missing bus ends the process at this point; the Geoclue names are not asked for until
    // takeNames().
    if (standIn.start(&error) == StandInService::StartResult::NoBus)
        return fatal(NoSessionBus, QStringLiteral("no session bus: ") + error);
    // A lost bus ends the event loop with code 2, which main() then returns.
    QObject::connect(&standIn, &StandInService::busLost, &app, [] {
        std::fputs("geoclue-standin: the session bus went away\n", stderr);
        QCoreApplication::exit(NoSessionBus);
    });
    StandInControl control(&standIn);
    control.setEndWithLastName(role.single);
    // Any failure to publish is reported with code 3, the same as for a Geoclue name that is
    // taken.
    if (!control.publish(role.controlName, &error))
        return fatal(NameTaken, error);
    if (!standIn.setPersonality(personality, &error))
        return fatal(Usage, QStringLiteral("--personality: ") + error);
    // Applied after --personality, so the setup calls work on the chosen personality and can still
    // change it.
    if (!control.applySetup(parser.value(QStringLiteral("setup")), &error))
        return fatal(Usage, QStringLiteral("--setup: ") + error);
    // Armed before the names are taken, so the first request a client can send already finds the
    // replay waiting for it.
    if (replay.enabled)
        startReplay(replay, &standIn);
    // Last, as a real service does: a client whose call started us is
    // answered by a stand-in that is all set up.
    if (standIn.takeNames(&error) == StandInService::StartResult::NameTaken)
        return fatal(NameTaken, error);

    // Tells a waiting parent process that calls can be made now; it must stay after takeNames()
    // and be flushed at once.
    std::fputs("ready.\n", stdout);
    std::fflush(stdout);
    return app.exec();
}
