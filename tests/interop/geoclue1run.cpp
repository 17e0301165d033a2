// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geoclue1run.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <csignal>

namespace {

// Turns the state file and the bus logs of a running Geoclue 1 into lists of activations and
// messages. load() has to succeed first, since the log paths are built from its RUN_DIR. Logs are
// read whole at each call, so results grow as the daemons write. To get a complete list, send a
// barrier, repeat monitorHas() until it is true, then call messagesBefore() with the same barrier.
const QString BarrierPath = QStringLiteral("/local/interop");
const QString BarrierInterface = QStringLiteral("local.Interop");
const QString BarrierMember = QStringLiteral("Barrier");

// The form in which dbus-monitor prints a string argument. The closing quote keeps barrier 1 from
// matching barrier 12.
QString barrierLine(const QString &barrier)
{
    return QStringLiteral("string \"%1\"").arg(barrier);
}

} // namespace

bool Geoclue1Run::load()
{
    const QString stateFile = qEnvironmentVariable("GC1_STATE");
    QFile file(stateFile);
    if (stateFile.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        m_error = QStringLiteral("no state file of the kit's up.sh (GC1_STATE: \"%1\")").arg(stateFile);
        return false;
    }
    // KEY=value lines; a later line wins, as down.sh reads them.
    while (!file.atEnd()) {
        const QString line = QString::fromLocal8Bit(file.readLine()).trimmed();
        const int equals = line.indexOf(QLatin1Char('='));
        // Lines without "=" or with nothing before it are skipped. Only the first "=" splits, so
        // "A=b=c" stores "b=c" under A.
        if (equals > 0)
            m_state.insert(line.left(equals), line.mid(equals + 1));
    }
    if (!m_state.contains(QStringLiteral("RUN_DIR")) || !m_state.contains(QStringLiteral("NMEA"))) {
        m_error = stateFile + QStringLiteral(" names no RUN_DIR or NMEA");
        return false;
    }
    return true;
}

QString Geoclue1Run::errorString() const
{
    return m_error;
}

qint64 Geoclue1Run::gpsdPid() const
{
    // A missing or non-numeric entry gives 0, which isRunning() reports as not running.
    return m_state.value(QStringLiteral("GPSD_PID")).toLongLong();
}

QString Geoclue1Run::nmeaFile() const
{
    return m_state.value(QStringLiteral("NMEA"));
}

QVector<Geoclue1Run::Activation> Geoclue1Run::activations() const
{
    // dbus-daemon: "Activating service name='X' requested by ':1.3' (uid=... pid=... comm=...)"
    static const QRegularExpression pattern(
        QStringLiteral("Activating service name='([^']+)' requested by '([^']+)' \\(uid=\\d+ pid=(\\d+)"));
    QVector<Activation> result;
    auto match = pattern.globalMatch(readLog(QStringLiteral("dbus-daemon.log")));
    while (match.hasNext()) {
        const QRegularExpressionMatch m = match.next();
        result.append({m.captured(1), m.captured(2), m.captured(3).toLongLong()});
    }
    return result;
}

QString Geoclue1Run::sendBarrier(const QDBusConnection &connection)
{
    // The process id and the counter together keep barriers of several processes on one bus apart.
    const QString barrier = QStringLiteral("interop-barrier-%1-%2")
                                .arg(QCoreApplication::applicationPid()).arg(++m_barriers);
    QDBusMessage signal = QDBusMessage::createSignal(BarrierPath, BarrierInterface, BarrierMember);
    signal << barrier;
    // Sending does not wait for the monitor, so the barrier may reach the log only some time after
    // this returns.
    connection.send(signal);
    return barrier;
}

bool Geoclue1Run::monitorHas(const QString &barrier) const
{
    return readLog(QStringLiteral("monitor.log")).contains(barrierLine(barrier));
}

QVector<Geoclue1Run::Message> Geoclue1Run::messagesBefore(const QString &barrier) const
{
    // dbus-monitor's header line of each message, e.g.
    // method call time=... sender=:1.3 -> destination=org.freedesktop.Geoclue.Master serial=6
    //   path=/org/freedesktop/Geoclue/Master; interface=org.freedesktop.Geoclue.Master; member=Create
    static const QRegularExpression header(
        QStringLiteral("^(method call|signal|method return|error) time=\\S+ sender=(\\S+) -> "
                       "destination=(.+?) serial=\\d+(?: path=([^;]*); interface=[^;]*; member=(\\S+))?"),
        QRegularExpression::MultilineOption);
    const QString log = readLog(QStringLiteral("monitor.log"));
    const int end = log.indexOf(barrierLine(barrier));
    QVector<Message> result;
    // With the barrier not yet logged the result is empty, not a partial list. The barrier signal
    // itself is included, as its header line stands before its string.
    auto match = header.globalMatch(end < 0 ? QString() : log.left(end));
    while (match.hasNext()) {
        const QRegularExpressionMatch m = match.next();
        // Headers of replies and errors carry no path or member, so those two fields stay empty
        // for them.
        result.append({m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5)});
    }
    return result;
}

bool Geoclue1Run::isRunning(qint64 pid)
{
    // Signal 0 only tests for existence. Zero and negative ids are ruled out first because kill()
    // takes them for process groups.
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process may end between the two checks; its entry is then gone and it counts as dead.
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (comm) S ...": the state follows the last ')'.
    const QByteArray line = stat.readAll();
    // The last ")" is used because the command name may contain brackets itself. Adding 2 skips
    // the bracket and the space after it.
    const int close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) != "Z";
}

// A log that cannot be opened reads as an empty one, so callers find no entries in it.
QString Geoclue1Run::readLog(const QString &name) const
{
    QFile file(m_state.value(QStringLiteral("RUN_DIR")) + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(file.readAll());
}
