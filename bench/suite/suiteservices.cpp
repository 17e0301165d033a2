// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "suiteservices.h"

#include <QtCore/QDeadlineTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace {
const char StandInService[] = "local.GeoclueStandIn";
const char EmitterService[] = "org.freedesktop.Geoclue.Providers.Bench";
const char EmitterPath[] = "/org/freedesktop/Geoclue/Providers/Bench";
}

SuiteServices::SuiteServices(const QString &standInProgram, const QString &emitterProgram)
    : m_standInProgram(standInProgram), m_emitterProgram(emitterProgram)
{
}

SuiteServices::~SuiteServices()
{
    // Harmless after an explicit stop(): stopProgram() returns at once for a process that is not
    // running.
    stop();
}

bool SuiteServices::start(QString *error)
{
    if (!startProgram(&m_standIn, m_standInProgram, error) || !startProgram(&m_emitter, m_emitterProgram, error))
        return false;
    // Clients are told of the benchmark provider at once, while PositionStart is handled.
    return callStandIn(QStringLiteral("SetProvider"),
                       {QStringLiteral("Bench"), QStringLiteral("Benchmark provider"), QLatin1String(EmitterService),
                        QLatin1String(EmitterPath)},
                       error)
           && callStandIn(QStringLiteral("SetStartAnnouncements"), {false, 0}, error);
}

void SuiteServices::stop()
{
    stopProgram(&m_emitter, QLatin1String(EmitterService), QStringLiteral("/local/Bench"), QStringLiteral("local.Bench"));
    stopProgram(&m_standIn, QLatin1String(StandInService), QStringLiteral("/"), QLatin1String(StandInService));
}

bool SuiteServices::callStandIn(const QString &method, const QVariantList &arguments, QString *error)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(StandInService), QStringLiteral("/"),
                                                       QLatin1String(StandInService), method);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = QStringLiteral("stand-in %1: %2").arg(method, reply.errorMessage());
        return false;
    }
    return true;
}

bool SuiteServices::callEmitter(const QString &method, const QVariantList &arguments, QString *error)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(EmitterService), QStringLiteral("/local/Bench"),
                                                       QStringLiteral("local.Bench"), method);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 30000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = QStringLiteral("emitter %1: %2").arg(method, reply.errorMessage());
        return false;
    }
    return true;
}

bool SuiteServices::startProgram(QProcess *process, const QString &program, QString *error)
{
    // Only stderr is passed through: stdout must stay readable here, as the ready line arrives on
    // it.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, QStringList());
    if (!process->waitForStarted(10000)) {
        *error = QStringLiteral("cannot start %1: %2").arg(program, process->errorString());
        return false;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // Lines already buffered are read before the state is checked, so a program that printed
        // its line and exited at once still counts as ready.
        while (process->canReadLine()) {
            if (process->readLine().trimmed() == "ready.")
                return true;
        }
        if (process->state() == QProcess::NotRunning)
            break;
        // At least 1 ms, should the deadline pass between the loop's check and this wait.
        process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    *error = QStringLiteral("%1 was not ready (exit code %2)").arg(program).arg(process->exitCode());
    return false;
}

void SuiteServices::stopProgram(QProcess *process, const QString &service, const QString &path,
                                const QString &interface)
{
    if (process->state() == QProcess::NotRunning)
        return;
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Quit"));
    // The reply is ignored, as only the exit counts. At worst one program takes 15 s: 5 for this
    // call, 5 to exit, 5 after the kill.
    QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (!process->waitForFinished(5000)) {
        process->kill();
        process->waitForFinished(5000);
    }
}
