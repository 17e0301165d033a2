// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

// Does what an application does at start-up, before its event loop runs:
// follows the Geoclue master with a proxy, asks it for a client (which starts
// it on a bus with activation) and connects a signal of that client. QtDBus's
// own warnings go to stderr, where a test reads them.
#include "geocluenames.h"

#include <QCoreApplication>
#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QTimer>

#include <cstdio>

namespace {

const QString masterService = QLatin1String(GeoclueNames::MasterService);

// A proxy as qdbusxml2cpp makes them: it follows its service's owner.
class MasterProxy : public QDBusAbstractInterface
{
public:
    MasterProxy()
        : QDBusAbstractInterface(masterService, QLatin1String(GeoclueNames::MasterPath),
                                 GeoclueNames::MasterInterface, QDBusConnection::sessionBus(), nullptr)
    {
    }
};

// Long enough for signals held back until the event loop runs to be handled.
constexpr int settleMs = 300;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    MasterProxy master;
    QDBusPendingReply<QDBusObjectPath> created = master.asyncCall(QLatin1String(GeoclueNames::CreateMember));
    created.waitForFinished();
    if (created.isError()) {
        std::fprintf(stderr, "activation-probe: Create failed: %s\n",
                     qPrintable(created.error().name()));
        return 1;
    }
    const QString client = created.value().path();
    QDBusConnection::sessionBus().connect(masterService, client,
                                          QLatin1String(GeoclueNames::MasterClientInterface),
                                          QLatin1String(GeoclueNames::PositionProviderChangedMember), &app,
                                          SLOT(quit()));
    std::printf("%s\n", qPrintable(client));
    std::fflush(stdout);
    QTimer::singleShot(settleMs, &app, &QCoreApplication::quit);
    return app.exec();
}
