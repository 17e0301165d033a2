// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "idlebenchmark.h"

#include "benchformat.h"
#include "receiverresult.h"

#include <QtCore/QJsonArray>

using namespace BenchFormat;
using namespace ReceiverResult;

// Runs two receiver processes through the same idle window, in the modes idle-plugin and
// idle-none, and reports what the first uses beyond the second. start() launches both and returns
// while they run, so the caller can do other work before finish(). finish() waits for their JSON,
// subtracts one process's figures from the other's and puts a result, a target and a table section
// in the report. It uses both process pointers unchecked, so it needs an earlier start().
bool IdleBenchmark::start(QString *error)
{
    const quint32 idleMs = m_quick ? 10000 : 60000;
    progress(QStringLiteral("idle: both sources started, %1 s without reports (alongside the next benchmarks)")
                 .arg(idleMs / 1000));
    const auto idle = [idleMs](const QString &mode) {
        return Run {{QStringLiteral("--mode"), mode, QStringLiteral("--idle-ms"), QString::number(idleMs)}};
    };
    m_plugin = m_receivers.process(idle(QStringLiteral("idle-plugin")), false);
    m_none = m_receivers.process(idle(QStringLiteral("idle-none")), false);
    // The order matters: both processes are started before either is waited for, so their windows
    // overlap. The chain stops at the first step that fails.
    return m_plugin->start(false, error) && m_none->start(false, error) && m_plugin->waitUntilListening(error)
           && m_none->waitUntilListening(error);
}

bool IdleBenchmark::finish(QString *error)
{
    progress(QStringLiteral("idle: waiting for the end of the window"));
    QJsonObject plugin, none;
    // The plugin's process is collected first, and a failure there skips the other. The pointers
    // are reset only once both have delivered, so after a failure the processes stay owned by this
    // object.
    if (!m_plugin->finish(ReceiverLauncher::TimeoutMs, &plugin, error)
        || !m_none->finish(ReceiverLauncher::TimeoutMs, &none, error))
        return false;
    m_plugin.reset();
    m_none.reset();
    // The length comes from the plugin process's own result, not from the idle time asked for in
    // start().
    const double seconds = number(plugin, "idle_s");
    // What the process without sources uses is the cost of merely running, so it is taken off: 14
    // switches against 12 leave 2. Noise can make the difference negative.
    const double switches = number(plugin, "switches") - number(none, "switches");
    const double cpuUs = number(plugin, "cpu_us") - number(none, "cpu_us");
    const double updates = number(plugin, "updates");
    m_report.addResult(QStringLiteral("idle"), QJsonObject {{QStringLiteral("seconds"), seconds},
                                                            {QStringLiteral("plugin"), plugin},
                                                            {QStringLiteral("none"), none}});
    // Hence <= 0 rather than == 0. The updates must be 0 as well, since a delivered update would
    // mean the window was not idle. With 14 switches against 12 the target is missed.
    const bool idleMet = m_report.addTarget(
        QStringLiteral("idle %1 s: context switches beyond a process without sources").arg(seconds),
        QStringLiteral("0"), switches, switches <= 0 && updates == 0);
    // A thread or key that is absent from the JSON reads as 0, because QJsonObject::value() then
    // gives an undefined value that converts to an empty object or to 0.
    const auto thread = [](const QJsonObject &result, const char *name, const char *key) {
        return result.value(QStringLiteral("threads")).toObject().value(QLatin1String(name)).toObject()
            .value(QLatin1String(key)).toDouble();
    };
    m_report.addSection(QStringLiteral("7. Idle: %1 s with both sources started and no reports; \"raw\" is a process "
                                       "without sources").arg(seconds));
    m_report.addRow({QStringLiteral("context switches, all threads"), count(number(none, "switches")), QString(),
                     count(number(plugin, "switches")), QString(), QString(), QStringLiteral("+0"), yesNo(idleMet)});
    m_report.addRow({QStringLiteral("  main thread"), count(thread(none, "main", "switches")), QString(),
                     count(thread(plugin, "main", "switches"))});
    m_report.addRow({QStringLiteral("  QtDBus thread"), count(thread(none, "QDBusConnection", "switches")), QString(),
                     count(thread(plugin, "QDBusConnection", "switches"))});
    m_report.addRow({QStringLiteral("CPU (us), all threads"), fixed(number(none, "cpu_us"), 1), QString(),
                     fixed(number(plugin, "cpu_us"), 1)});
    // The extra CPU time is only printed: no target depends on it.
    m_report.addLine(QStringLiteral("updates delivered in the window: %1; CPU beyond the process without sources: "
                                    "%2 us")
                         .arg(count(updates), fixed(cpuUs, 1)));
    QStringList events;
    for (const QJsonValue &e : plugin.value(QStringLiteral("events")).toArray())
        events << e.toString();
    m_report.addLine(QStringLiteral("the main thread's events in the window (object, event type): %1")
                         .arg(events.isEmpty() ? QStringLiteral("none") : events.join(QStringLiteral("; "))));
    return true;
}
