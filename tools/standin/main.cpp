#include "standincontrol.h"
#include "standinservice.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

enum ExitCode { Success = 0, Usage = 1, NoSessionBus = 2, NameTaken = 3 };

const char description[] =
    "Stands in for the Geoclue 1 master and a position provider on the D-Bus\n"
    "session bus, for tests. It owns org.freedesktop.Geoclue.Master and\n"
    "org.freedesktop.Geoclue.Providers.StandIn, answers every Geoclue call with\n"
    "canned values, records every call it receives, and is steered through the\n"
    "control interface local.GeoclueStandIn at / on the name local.GeoclueStandIn.\n"
    "\n"
    "Prints \"ready.\" once it owns all its names. Exits with 2 when there is no\n"
    "session bus or it goes away, 3 when one of its names is taken, 0 after the\n"
    "control call Quit.";

int fatal(ExitCode code, const QString &reason)
{
    std::fprintf(stderr, "geoclue-standin: %s\n", qPrintable(reason));
    return code;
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
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fatal(Usage, QStringLiteral("takes no arguments; see --help"));

    StandInService standIn;
    QString error;
    switch (standIn.start(&error)) {
    case StandInService::StartResult::NoBus:
        return fatal(NoSessionBus, QStringLiteral("no session bus: ") + error);
    case StandInService::StartResult::NameTaken:
        return fatal(NameTaken, error);
    case StandInService::StartResult::Started:
        break;
    }
    QObject::connect(&standIn, &StandInService::busLost, &app, [] {
        std::fputs("geoclue-standin: the session bus went away\n", stderr);
        QCoreApplication::exit(NoSessionBus);
    });
    StandInControl control(&standIn);
    if (!control.publish(&error))
        return fatal(NameTaken, error);

    std::fputs("ready.\n", stdout);
    std::fflush(stdout);
    return app.exec();
}
