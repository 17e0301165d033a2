// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "benchreceiver.h"

#include "baselinesatellitesource.h"
#include "baselinesource.h"
#include "cpusample.h"
#include "memorysample.h"
#include "positionclient.h"
#include "rawfirstfix.h"
#include "rawpositioninterface.h"
#include "rawpositionreceiver.h"
#include "rawsatelliteinterface.h"
#include "rawsatellitereceiver.h"
#include "satelliteclient.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtPositioning/QGeoPositionInfoSource>
#include <QtPositioning/QGeoSatelliteInfoSource>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// Runs one receiver process of the benchmark and puts its figures into a JSON object. run() checks
// the bus and the emitter, then goes by the mode's name: cycles(), firstFixes() and idle() make
// their own sources, while the other modes let prepare() wire a chain of receivers that ends in
// m_log and then repeat round(). A round resets the log, has the emitter send, spins an event loop
// until the run is over and reports what changed between samples taken before and after. Waits
// spin nested loops rather than sleep, because reports and signals come in through the main
// thread's event loop.
const char ProviderPath[] = "/org/freedesktop/Geoclue/Providers/Bench";
const char PluginName[] = "geoclue";
const quint32 CyclesPerSample = 1000;
const int SettleMs = 5000;  // idle runs: the sources have timed out once without reports by then
const int FixTimeoutMs = 10000;
const int StalledChecks = 10;  // seconds without a report before the emitter is asked whether its run is over
// strace shows these calls; the suite counts the calls between them.
const char RoundBegins[] = "/geoclue-bench-round-begins";
const char RoundEnds[] = "/geoclue-bench-round-ends";

double micros(quint64 ns)
{
    return double(ns) / 1e3;
}

// What the main thread is woken for while idle: the timers that fire and
// the events posted to it, by the object they are for.
class EventRecorder : public QObject
{
public:
    // Installed on the application object by idle(), so it sees events before the objects they are
    // meant for. Only timers, queued calls and user events are noted. An object without a name
    // goes by its class, so naming a timer is enough to tell it apart in the result.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Timer || event->type() == QEvent::MetaCall || event->type() >= QEvent::User) {
            const QString name = watched->objectName().isEmpty() ? QLatin1String(watched->metaObject()->className())
                                                                 : watched->objectName();
            // An entry is the name and the numeric event type: a QTimer without a name that fires
            // once adds "QTimer 1", as QEvent::Timer is 1.
            seen << QStringLiteral("%1 %2").arg(name).arg(int(event->type()));
        }
        // False lets the event go on to its object; true would swallow it, and the timers being
        // watched would stop working.
        return false;
    }

    // In order of arrival with repeats kept, so a timer that fires five times in the window has
    // five entries.
    QStringList seen;
};

double seconds(quint64 ns)
{
    return double(ns) / 1e9;
}

// Sorts them where they are: a copy of this size could stay in the
// resident set and read as growth in the memory runs.
QJsonObject latencySummary(std::vector<int64_t> &latencies)
{
    QJsonObject summary;
    // Set before the test for an empty vector: a round that kept no latencies still says so with a
    // count of 0, and leaves out the figures that would need an element.
    summary.insert(QStringLiteral("count"), qint64(latencies.size()));
    if (latencies.empty())
        return summary;
    std::sort(latencies.begin(), latencies.end());
    const size_t n = latencies.size();
    // The rank is 99% of n rounded up, less one for the index. With n = 200 it is (19800 + 99) /
    // 100 - 1 = 197, the 198th smallest; with n = 1 it is 198 / 100 - 1 = 0, the only element.
    const size_t p99 = (n * 99 + 99) / 100 - 1;
    // For an even n this is the upper of the two middle values, not their mean: n = 4 takes index
    // 2, the third smallest.
    summary.insert(QStringLiteral("median_us"), double(latencies[n / 2]) / 1e3);
    summary.insert(QStringLiteral("p99_us"), double(latencies[std::min(p99, n - 1)]) / 1e3);
    summary.insert(QStringLiteral("max_us"), double(latencies[n - 1]) / 1e3);
    return summary;
}

// "after" places the sample on the run's own scale: reports taken in so far for the memory-reports
// modes, cycles completed for memory-cycles, and 0 or the round's count around a single round.
QJsonObject memoryObject(const MemorySample &sample, qint64 after)
{
    return QJsonObject {{QStringLiteral("after"), after},
                        {QStringLiteral("rss_kib"), sample.rssKiB},
                        {QStringLiteral("peak_kib"), sample.peakKiB},
                        {QStringLiteral("anon_kib"), sample.anonKiB}};
}

} // namespace

// The code also goes by parts of these names, so a new one must fit: "satellite" at the start
// selects the emitter's kind, "first-fix" and "idle" select their own runs, "memory-reports" turns
// latencies off and adds a memory sample per round, and "-utc" at the end of a baseline selects
// the time spec.
QStringList BenchReceiver::modes()
{
    return {QStringLiteral("position-raw"), QStringLiteral("position-baseline"),
            QStringLiteral("position-baseline-utc"), QStringLiteral("position-plugin"),
            QStringLiteral("satellite-raw"), QStringLiteral("satellite-baseline"), QStringLiteral("satellite-plugin"),
            QStringLiteral("memory-reports"), QStringLiteral("memory-reports-raw"), QStringLiteral("memory-cycles"),
            QStringLiteral("first-fix-plugin"), QStringLiteral("first-fix-raw"), QStringLiteral("idle-plugin"),
            QStringLiteral("idle-none")};
}

// m_emitter is built from m_bus, which works because the class declares m_bus first; members are
// initialised in the order of declaration, not of this list.
BenchReceiver::BenchReceiver(const Options &options, QObject *parent)
    : QObject(parent),
      m_options(options),
      m_bus(QDBusConnection::sessionBus()),
      m_emitter(new EmitterControl(m_bus, this))
{
    // run() calls this at its end whichever chain was prepared, and calling an empty std::function
    // would throw. Only satellite-plugin replaces it, with its client's count.
    m_emptyReports = [] { return 0; };
}

EmitterControl::Kind BenchReceiver::kind() const
{
    return m_options.mode.startsWith(QLatin1String("satellite")) ? EmitterControl::Satellite
                                                                  : EmitterControl::Position;
}

// On failure it returns false with *error set, and *result may already hold the mode and the pid.
// Rounds finished before a failing one are not put into it, since the array is inserted only after
// the last round.
bool BenchReceiver::run(QJsonObject *result, QString *error)
{
    if (!m_bus.isConnected()) {
        *error = QStringLiteral("no session bus");
        return false;
    }
    // Checked before anything is started: Done is what normally ends a round, and without it a
    // round would have to run into the stall check or its deadline.
    if (!m_emitter->listening()) {
        *error = QStringLiteral("cannot listen to the emitter's Done signal");
        return false;
    }
    m_daemonPid = m_bus.interface()->servicePid(QStringLiteral("org.freedesktop.DBus"));
    m_emitterPid = m_bus.interface()->servicePid(EmitterControl::service);
    // A failed lookup gives an error reply, which converts to 0, so this also catches a service
    // name that nobody owns. The pid is needed later for the emitter's CPU samples.
    if (m_emitterPid <= 0) {
        *error = QStringLiteral("the emitter %1 is not on the bus").arg(EmitterControl::service);
        return false;
    }

    result->insert(QStringLiteral("mode"), m_options.mode);
    result->insert(QStringLiteral("pid"), qint64(getpid()));
    // These three kinds of run return here and so never reach prepare(), the window or m_log;
    // options that only round() reads have no effect on them.
    if (m_options.mode == QLatin1String("memory-cycles"))
        return cycles(result, error);
    if (m_options.mode.startsWith(QLatin1String("first-fix")))
        return firstFixes(result, error);
    if (m_options.mode.startsWith(QLatin1String("idle")))
        return idle(result, error);

    if (!prepare(error))
        return false;
    // Flow control has two halves: here the log is given the way to acknowledge reports to the
    // emitter, and round() passes the same window to the emitter's run(). With a window of 0 no
    // callback is set.
    if (m_options.window)
        m_log.setWindow(m_options.window, [this](quint32 upTo) { m_emitter->ack(upTo); });
    // Printed only after prepare() has made its connections, and flushed at once, so whoever waits
    // for this line before starting the rounds does not start them too early.
    if (m_options.listenOnly) {
        std::fputs("listening.\n", stderr);
        std::fflush(stderr);
    }

    QJsonArray rounds;
    for (quint32 i = 0; i < m_options.rounds; ++i) {
        QJsonObject one;
        if (!round(kind(), &one, error))
            return false;
        // The position is cumulative over the rounds: with a count of 1000 the third round's
        // sample (i = 2) is marked 3000. The multiplication is done in 64 bits, so many large
        // rounds do not overflow it.
        if (m_options.mode.startsWith(QLatin1String("memory-reports")))
            one.insert(QStringLiteral("memory"), memoryObject(MemorySample::take(), qint64(i + 1) * m_options.count));
        rounds.append(one);
    }
    result->insert(QStringLiteral("rounds"), rounds);
    result->insert(QStringLiteral("empty_reports"), m_emptyReports());
    return true;
}

// Builds the chain once for all rounds. The proxies, sources and clients are children of this
// object and stay connected from one round to the next; only the log is reset between them.
bool BenchReceiver::prepare(QString *error)
{
    const QString &mode = m_options.mode;
    const QString path = QLatin1String(ProviderPath);
    if (mode == QLatin1String("position-raw") || mode == QLatin1String("memory-reports-raw")
        || mode.startsWith(QLatin1String("position-baseline"))) {
        // Must come before the connection to the proxy's signal: QtDBus can only subscribe to and
        // unpack a signal whose argument types it knows.
        qDBusRegisterMetaType<WireAccuracy>();
        auto *proxy = new RawPositionInterface(EmitterControl::service, path, m_bus, this);
        if (!mode.startsWith(QLatin1String("position-baseline"))) {
            auto *receiver = new RawPositionReceiver(&m_log, this);
            connect(proxy, &RawPositionInterface::PositionChanged, receiver, &RawPositionReceiver::onPositionChanged);
        } else {
            // The baseline source is fed by the proxy directly and is never started. A report thus
            // takes one step more than in the raw chain, through the source and its
            // positionUpdated signal, before the client logs it.
            auto *source = new BaselineSource(mode.endsWith(QLatin1String("-utc")) ? Qt::UTC : Qt::LocalTime, this);
            auto *client = new PositionClient(&m_log, m_options.busyUs, this);
            connect(proxy, &RawPositionInterface::PositionChanged, source, &BaselineSource::onPositionChanged);
            connect(source, &QGeoPositionInfoSource::positionUpdated, client, &PositionClient::onPositionUpdated);
        }
        return true;
    }
    if (mode == QLatin1String("position-plugin") || mode == QLatin1String("memory-reports")) {
        QGeoPositionInfoSource *source = QGeoPositionInfoSource::createSource(QLatin1String(PluginName), this);
        // The name is compared as well as the pointer, so figures of some other position source
        // can never pass for the plugin's.
        if (!source || source->sourceName() != QLatin1String(PluginName)) {
            *error = QStringLiteral("Qt's loader gave no \"geoclue\" position source (QT_PLUGIN_PATH=%1)")
                         .arg(qEnvironmentVariable("QT_PLUGIN_PATH"));
            return false;
        }
        auto *client = new PositionClient(&m_log, m_options.busyUs, this);
        connect(source, &QGeoPositionInfoSource::positionUpdated, client, &PositionClient::onPositionUpdated);
        source->startUpdates();
        return waitForProviderReferences(1, error);
    }
    if (mode == QLatin1String("satellite-raw") || mode == QLatin1String("satellite-baseline")) {
        // The list is a type of its own to QtDBus and needs its own registration, after that of
        // its element.
        qDBusRegisterMetaType<WireSatellite>();
        qDBusRegisterMetaType<QList<WireSatellite>>();
        auto *proxy = new RawSatelliteInterface(EmitterControl::service, path, m_bus, this);
        if (mode == QLatin1String("satellite-raw")) {
            auto *receiver = new RawSatelliteReceiver(&m_log, this);
            connect(proxy, &RawSatelliteInterface::SatelliteChanged, receiver,
                    &RawSatelliteReceiver::onSatelliteChanged);
            return true;
        }
        auto *source = new BaselineSatelliteSource(this);
        auto *client = new SatelliteClient(&m_log, int(m_options.inView), int(m_options.inUse), this);
        connect(proxy, &RawSatelliteInterface::SatelliteChanged, source, &BaselineSatelliteSource::onSatelliteChanged);
        connect(source, &QGeoSatelliteInfoSource::satellitesInViewUpdated, client, &SatelliteClient::onInView);
        connect(source, &QGeoSatelliteInfoSource::satellitesInUseUpdated, client, &SatelliteClient::onInUse);
        return true;
    }
    if (mode == QLatin1String("satellite-plugin")) {
        QGeoSatelliteInfoSource *source = QGeoSatelliteInfoSource::createSource(QLatin1String(PluginName), this);
        if (!source || source->sourceName() != QLatin1String(PluginName)) {
            *error = QStringLiteral("Qt's loader gave no \"geoclue\" satellite source (QT_PLUGIN_PATH=%1)")
                         .arg(qEnvironmentVariable("QT_PLUGIN_PATH"));
            return false;
        }
        auto *client = new SatelliteClient(&m_log, int(m_options.inView), int(m_options.inUse), this);
        connect(source, &QGeoSatelliteInfoSource::satellitesInViewUpdated, client, &SatelliteClient::onInView);
        connect(source, &QGeoSatelliteInfoSource::satellitesInUseUpdated, client, &SatelliteClient::onInUse);
        // The client is captured as a plain pointer; it is a child of this object and so outlives
        // the calls that run() makes.
        m_emptyReports = [client] { return client->emptyReports(); };
        source->startUpdates();
        return waitForProviderReferences(1, error);
    }
    *error = QStringLiteral("unknown mode %1").arg(mode);
    return false;
}

// A plugin source subscribes to the provider's signal in the same slot that
// sends AddReference, before this process can see the emitter's count move;
// the control calls that follow leave after that subscription.
bool BenchReceiver::waitForProviderReferences(int count, QString *error)
{
    // The connection's unique bus name. The emitter is asked for the references held under it, so
    // the plugin's count here while those of other processes on the bus do not.
    const QString me = m_bus.baseService();
    int seen = -1;
    if (!waitUntil([&] { seen = m_emitter->references(me); return seen >= count; }, 30000)) {
        *error = QStringLiteral("the plugin did not take the provider (references: %1)").arg(seen);
        return false;
    }
    return true;
}

// Tries the condition first, then about every 2 ms, with a nested event loop in between that
// delivers signals and timers. A condition that already holds returns without spinning the loop.
// The time spent inside the condition counts towards the timeout, which is tested only between
// tries, so a slow call can overrun it.
bool BenchReceiver::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Measures one run of the emitter. Four things can end the loop: Done with every report in, the
// grace time after Done, the stall check, or the deadline. Only a deadline that passes before the
// end of the run is known makes the round fail; lost reports are a result, not an error.
bool BenchReceiver::round(EmitterControl::Kind kind, QJsonObject *result, QString *error)
{
    const quint32 count = m_options.count;
    // The memory runs keep no latencies: their buffer would be memory of the benchmark's own.
    m_log.reset(count, m_options.warmUp,
                !m_options.mode.startsWith(QLatin1String("memory-reports")) && !m_options.sampleMemory);

    struct {
        bool arrived = false;
        quint32 sent = 0;
        quint64 startNs = 0, endNs = 0, cpuNs = 0;
    } done;
    QEventLoop loop;
    QTimer grace;
    grace.setSingleShot(true);
    connect(&grace, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Done leaves the emitter after its last report and so arrives after it;
    // a short grace lets a straggler through before it counts as lost.
    const QMetaObject::Connection connection = connect(
        m_emitter, &EmitterControl::done, this, [&](quint32 sent, quint64 startNs, quint64 endNs, quint64 cpuNs) {
            done.arrived = true;
            done.sent = sent;
            done.startNs = startNs;
            done.endNs = endNs;
            done.cpuNs = cpuNs;
            // With every report in, the round ends at once. Otherwise it lasts the whole grace
            // time, even if the stragglers arrive early in it, so a round with losses takes up to
            // graceMs longer.
            if (m_log.received() >= sent)
                loop.quit();
            else
                grace.start(m_options.graceMs);
        });

    // The bus drops what it cannot queue for a receiver far behind, the
    // emitter's Done too: once reports stop coming, the emitter is asked.
    // No answer at all: QtDBus stopped reading the connection (Qt 5 cannot
    // take up reading again once libdbus's limit of messages held was
    // reached), and nothing more will come.
    QTimer stallCheck;
    quint32 lastReceived = 0;
    int stalledChecks = 0;
    bool stalled = false;
    connect(&stallCheck, &QTimer::timeout, this, [&] {
        // Silence before the first report is not taken for a stall, as the emitter may not have
        // begun sending yet; only the deadline limits that wait.
        if (done.arrived || !m_log.received())
            return;
        if (m_log.received() != lastReceived) {
            lastReceived = m_log.received();
            stalledChecks = 0;
            return;
        }
        // Counts quiet seconds in a row. If the last change was seen at tick 3, ticks 4 to 13 are
        // the ten quiet ones and the emitter is asked at tick 13. While it answers that it is
        // still running, the counter stays at the limit and it is asked again every second, until
        // a report resets the count.
        if (++stalledChecks < StalledChecks)
            return;
        EmitterControl::LastRun last;
        if (!m_emitter->lastRun(&last)) {
            // With no answer the whole count is taken as sent, so what did not arrive shows up as
            // lost: 80000 received of 100000 gives 20000. "connection_stalled" in the result tells
            // such a round from an ordinary one.
            stalled = true;
            last.running = false;
            last.sent = count;
        }
        if (last.running)
            return;
        // Fills in what the Done signal would have brought. There is no grace time here, as
        // nothing has come in for ten checks already.
        done.arrived = true;
        done.sent = last.sent;
        done.startNs = last.startNs;
        done.endNs = last.endNs;
        done.cpuNs = last.cpuNs;
        loop.quit();
    });
    stallCheck.start(1000);

    int wakeUps = 0;
    QMetaObject::Connection blocking;
    // aboutToBlock comes each time the event loop is about to sleep, so the number of sleeps
    // stands for the number of wake-ups. The counter is a local, hence the disconnect after the
    // loop.
    if (m_options.countWakeUps)
        blocking = connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                           [&wakeUps] { ++wakeUps; });

    // Memory is sampled outside the pair of CPU samples, here before the first and below after the
    // last, so that its cost is not counted as the receiver's work.
    if (m_options.sampleMemory)
        result->insert(QStringLiteral("memory_before"), memoryObject(MemorySample::take(), 0));
    const CpuSample selfBefore = CpuSample::take(getpid());
    const CpuSample daemonBefore = CpuSample::take(m_daemonPid);
    const CpuSample emitterBefore = CpuSample::take(m_emitterPid);
    deadline.start(m_options.timeoutS * 1000);
    // Only the system call itself matters, as a mark in the trace; its result is ignored. Both
    // marks lie inside the CPU samples, so the calls that take those samples are not counted as
    // part of the round.
    if (m_options.markSyscalls)
        ::access(RoundBegins, F_OK);
    // When only listening, another process starts the run, and this one just waits for the same
    // reports and the same Done.
    if (!m_options.listenOnly)
        m_emitter->run(kind, count, m_options.rate, m_options.idleMs, m_options.window);
    loop.exec();
    if (m_options.markSyscalls)
        ::access(RoundEnds, F_OK);
    const CpuSample selfAfter = CpuSample::take(getpid());
    const CpuSample daemonAfter = CpuSample::take(m_daemonPid);
    const CpuSample emitterAfter = CpuSample::take(m_emitterPid);
    if (m_options.sampleMemory)
        result->insert(QStringLiteral("memory_after"), memoryObject(MemorySample::take(), count));
    // The slot refers to locals of this round while m_emitter lives on; left connected, the next
    // round's Done would write into a stack frame that is gone.
    disconnect(connection);
    if (m_options.countWakeUps) {
        disconnect(blocking);
        result->insert(QStringLiteral("main_wakeups"), wakeUps);
    }

    if (!done.arrived) {
        *error = QStringLiteral("the emitter did not finish its run within %1 s").arg(m_options.timeoutS);
        return false;
    }

    // Without a start time from the emitter the window opens at the first report received. That is
    // a little shorter, as the first report's way here is left out.
    const quint64 startNs = done.startNs ? done.startNs : m_log.firstReceiveNs();
    const quint64 windowNs = m_log.received() ? m_log.lastReceiveNs() - startNs : 0;
    result->insert(QStringLiteral("connection_stalled"), stalled);
    result->insert(QStringLiteral("sent"), qint64(done.sent));
    result->insert(QStringLiteral("received"), qint64(m_log.received()));
    // Both numbers are made signed before subtracting, so more received than sent gives a small
    // negative number (100 sent, 103 received: -3) rather than a huge one.
    result->insert(QStringLiteral("lost"), qint64(done.sent) - qint64(m_log.received()));
    result->insert(QStringLiteral("duplicates"), qint64(m_log.duplicates()));
    result->insert(QStringLiteral("unexpected"), qint64(m_log.unexpected()));
    result->insert(QStringLiteral("malformed"), qint64(m_log.malformed()));
    result->insert(QStringLiteral("emitter_send_s"), seconds(done.endNs - done.startNs));
    result->insert(QStringLiteral("emitter_own_cpu_s"), seconds(done.cpuNs));
    result->insert(QStringLiteral("window_s"), seconds(windowNs));
    // Left out when the window is empty, for instance when nothing was received, as the rate would
    // divide by zero.
    if (windowNs)
        result->insert(QStringLiteral("delivered_per_s"), m_log.received() / seconds(windowNs));
    // Must come before latencySummary(), which sorts the same vector in place; here the log's own
    // order is still kept. Rounds are appended with nothing between them, so a reader splits the
    // file by each round's "count" under "latency", at 8 bytes a value: a count of 1000 is 8000
    // bytes.
    if (!m_options.latencyFile.isEmpty()) {
        QFile file(m_options.latencyFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            *error = QStringLiteral("cannot write %1").arg(m_options.latencyFile);
            return false;
        }
        const std::vector<int64_t> &latencies = m_log.latencies();
        file.write(reinterpret_cast<const char *>(latencies.data()), qint64(latencies.size() * sizeof(int64_t)));
    }
    QJsonObject latency = latencySummary(m_log.latencies());
    // Asked of the log and not of the sorted vector, so it is there even in rounds that keep no
    // latencies.
    latency.insert(QStringLiteral("max_any_us"), micros(quint64(m_log.maxLatencyNs())));
    result->insert(QStringLiteral("latency"), latency);

    QJsonObject cpu;
    quint64 main = 0, others = 0;
    QJsonObject threads;
    const auto spent = selfAfter.since(selfBefore);
    for (auto it = spent.cbegin(); it != spent.cend(); ++it) {
        // The samples are keyed by thread id, and on Linux the main thread's id equals the process
        // id.
        if (it.key() == getpid())
            main += it.value().ns;
        else
            others += it.value().ns;
        const QString name = it.key() == getpid() ? QStringLiteral("main") : it.value().name;
        // Adds to what is there, since several threads may share a name; a plain insert would keep
        // only the last of them.
        threads.insert(name, threads.value(name).toDouble() + seconds(it.value().ns));
    }
    cpu.insert(QStringLiteral("receiver_main_s"), seconds(main));
    cpu.insert(QStringLiteral("receiver_other_threads_s"), seconds(others));
    cpu.insert(QStringLiteral("receiver_threads_s"), threads);
    // If the daemon could not be sampled the key is left out, so a missing figure is not read as
    // no CPU used.
    if (daemonBefore.isValid())
        cpu.insert(QStringLiteral("daemon_s"), seconds(daemonAfter.totalNs() - daemonBefore.totalNs()));
    cpu.insert(QStringLiteral("emitter_s"), seconds(emitterAfter.totalNs() - emitterBefore.totalNs()));
    result->insert(QStringLiteral("cpu"), cpu);

    return true;
}

// Creates both sources through Qt's loader, starts them, lets them take the
// provider, stops and destroys them, over and over.
bool BenchReceiver::cycles(QJsonObject *result, QString *error)
{
    const QString me = m_bus.baseService();
    QJsonArray samples;
    qint64 withoutProvider = 0;
    for (quint32 i = 0; i < m_options.count; ++i) {
        QGeoPositionInfoSource *position = QGeoPositionInfoSource::createSource(QLatin1String(PluginName), nullptr);
        QGeoSatelliteInfoSource *satellite = QGeoSatelliteInfoSource::createSource(QLatin1String(PluginName), nullptr);
        // Either source may be missing. Both are deleted in that case, as they have no parent here
        // and deleting a null pointer does nothing.
        if (!position || !satellite) {
            delete position;
            delete satellite;
            *error = QStringLiteral("Qt's loader gave no \"geoclue\" sources (QT_PLUGIN_PATH=%1)")
                         .arg(qEnvironmentVariable("QT_PLUGIN_PATH"));
            return false;
        }
        position->startUpdates();
        satellite->startUpdates();
        // Each source takes the provider once the master's announcement is in.
        if (!waitUntil([&] {
                QCoreApplication::processEvents();
                // One reference for each of the two sources. A cycle that does not get there
                // within 5 s is counted and goes on, so "cycles_without_provider" tells how many
                // cycles did less work than the memory figures suggest.
                return m_emitter->references(me) >= 2;
            }, 5000))
            ++withoutProvider;
        QCoreApplication::processEvents();
        position->stopUpdates();
        satellite->stopUpdates();
        delete position;
        delete satellite;
        // processEvents() does not deliver pending deleteLater() calls, so they are sent
        // explicitly. Otherwise such objects would pile up over the cycles and look like a leak.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // Samples every thousandth cycle and the last: 2500 cycles give samples at 1000, 2000 and
        // 2500, while 2000 cycles give two, as the last one meets both tests at once.
        if ((i + 1) % CyclesPerSample == 0 || i + 1 == m_options.count) {
            samples.append(memoryObject(MemorySample::take(), qint64(i) + 1));
            // The stand-in records every call; keep its record short.
            clearStandInCalls();
        }
    }
    result->insert(QStringLiteral("cycles"), qint64(m_options.count));
    result->insert(QStringLiteral("cycles_without_provider"), withoutProvider);
    result->insert(QStringLiteral("references_left"), m_emitter->references(me));
    result->insert(QStringLiteral("memory"), samples);
    Q_UNUSED(error);
    return true;
}

void BenchReceiver::clearStandInCalls()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("local.GeoclueStandIn"), QStringLiteral("/"), QStringLiteral("local.GeoclueStandIn"),
        QStringLiteral("ClearCalls"));
    // Waits for the reply, up to a minute, so the record is dealt with before the next cycle adds
    // to it. The reply is not looked at.
    m_bus.call(call, QDBus::Block, 60000);
}

// Time to the first fix, once a round: the first round of the process is a
// cold start (nothing of QtDBus, the plugin or its proxies made yet), every
// later one warm. Each round ends with every reference given back.
bool BenchReceiver::firstFixes(QJsonObject *result, QString *error)
{
    QJsonArray rounds;
    // The number of rounds is the count option here; the rounds option is not read.
    for (quint32 i = 0; i < m_options.count; ++i) {
        QJsonObject one;
        if (!firstFix(&one, error))
            return false;
        one.insert(QStringLiteral("cold"), i == 0);
        rounds.append(one);
    }
    result->insert(QStringLiteral("rounds"), rounds);
    return true;
}

bool BenchReceiver::firstFix(QJsonObject *result, QString *error)
{
    const QString me = m_bus.baseService();
    const QString lastFixFile = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                                + QStringLiteral("/vellumark");
    if (m_options.lastFix == QLatin1String("remove"))
        QFile::remove(lastFixFile);
    // Looked up after the removal and before the source exists, because it decides how many fixes
    // the round waits for.
    const bool withFile = QFile::exists(lastFixFile);

    int fixes = 0;
    quint64 firstNs = 0, busNs = 0;
    // Without a file the first fix sets both times, so they are equal. With one, the first fix
    // sets firstNs and the second busNs. Further fixes change neither.
    const auto fixed = [&] {
        const quint64 now = ReportLog::monotonicNs();
        if (fixes++ == 0)
            firstNs = now;
        // With a file the second fix is the provider's.
        if (fixes == (withFile ? 2 : 1))
            busNs = now;
    };

    quint64 createNs = 0, startNs = 0, returnNs = 0;
    QGeoPositionInfoSource *source = nullptr;
    RawFirstFix *raw = nullptr;
    QString failure;
    if (m_options.mode == QLatin1String("first-fix-plugin")) {
        const quint64 before = ReportLog::monotonicNs();
        source = QGeoPositionInfoSource::createSource(QLatin1String(PluginName), this);
        // Loading and making the source is timed apart from starting it. In the raw mode nothing
        // is created through the loader, and "create_us" stays 0.
        createNs = ReportLog::monotonicNs() - before;
        if (!source) {
            *error = QStringLiteral("Qt's loader gave no \"geoclue\" position source");
            return false;
        }
        connect(source, &QGeoPositionInfoSource::positionUpdated, this, fixed);
        startNs = ReportLog::monotonicNs();
        source->startUpdates();
        returnNs = ReportLog::monotonicNs();
    } else {
        raw = new RawFirstFix(m_bus, this);
        connect(raw, &RawFirstFix::fix, this, fixed);
        connect(raw, &RawFirstFix::failed, this, [&failure](const QString &why) { failure = why; });
        startNs = ReportLog::monotonicNs();
        raw->start();
        returnNs = ReportLog::monotonicNs();
    }

    // Waits for busNs rather than firstNs, so with a file the early fix does not end the round. A
    // failure reported by the raw client ends the wait at once.
    const bool arrived = waitUntil([&] { return busNs || !failure.isEmpty(); }, FixTimeoutMs);
    if (source)
        source->stopUpdates();
    // At most one of the two is set, and deleting the other, null, does nothing. Their connections
    // go with them, so no late fix can reach the slots that refer to this round's locals.
    delete source;
    delete raw;
    if (!arrived || !failure.isEmpty()) {
        *error = QStringLiteral("no first fix within %1 ms %2").arg(FixTimeoutMs).arg(failure);
        return false;
    }
    // Rounds must not overlap: the next one starts from nothing held.
    if (!waitUntil([&] { QCoreApplication::processEvents(); return m_emitter->references(me) == 0; }, 10000)) {
        *error = QStringLiteral("references to the provider left after a round");
        return false;
    }

    result->insert(QStringLiteral("file"), withFile);
    result->insert(QStringLiteral("create_us"), micros(createNs));
    // How long the start call itself held the caller; the fix times below count from the same
    // moment, just before that call.
    result->insert(QStringLiteral("start_us"), micros(returnNs - startNs));
    result->insert(QStringLiteral("first_fix_us"), micros(firstNs - startNs));
    result->insert(QStringLiteral("first_fix_after_return_us"), micros(firstNs - returnNs));
    result->insert(QStringLiteral("provider_fix_us"), micros(busNs - startNs));
    return true;
}

// What a process with both sources started costs while no report comes:
// CPU and context switches of each thread over idleMs, after the start has
// settled. "listening." on stderr marks the start of the window.
bool BenchReceiver::idle(QJsonObject *result, QString *error)
{
    int updates = 0;
    // idle-none skips this block and measures the same window without sources: what the process
    // costs by itself, to be set against idle-plugin.
    if (m_options.mode == QLatin1String("idle-plugin")) {
        QGeoPositionInfoSource *position = QGeoPositionInfoSource::createSource(QLatin1String(PluginName), this);
        QGeoSatelliteInfoSource *satellite = QGeoSatelliteInfoSource::createSource(QLatin1String(PluginName), this);
        if (!position || !satellite) {
            *error = QStringLiteral("Qt's loader gave no \"geoclue\" sources");
            return false;
        }
        const auto count = [&updates] { ++updates; };
        connect(position, &QGeoPositionInfoSource::positionUpdated, this, count);
        connect(satellite, &QGeoSatelliteInfoSource::satellitesInViewUpdated, this, count);
        connect(satellite, &QGeoSatelliteInfoSource::satellitesInUseUpdated, this, count);
        position->startUpdates();
        satellite->startUpdates();
        if (!waitForProviderReferences(2, error))
            return false;
    }
    QEventLoop settle;
    QTimer::singleShot(SettleMs, &settle, &QEventLoop::quit);
    settle.exec();

    // Reports that came while settling are taken off at the end, so "updates" covers the window
    // only. Anything but 0 means the process was not idle.
    const int updatesBefore = updates;
    EventRecorder recorder;
    const CpuSample before = CpuSample::take(getpid(), true);
    std::fputs("listening.\n", stderr);
    std::fflush(stderr);
    QEventLoop window;
    QTimer end;
    // This timer is recorded as well when it fires. The name lets a reader of "events" tell the
    // benchmark's own wake-up from those of the sources.
    end.setObjectName(QStringLiteral("end of the window"));
    end.setSingleShot(true);
    connect(&end, &QTimer::timeout, &window, &QEventLoop::quit);
    end.start(int(m_options.idleMs));
    QCoreApplication::instance()->installEventFilter(&recorder);
    window.exec();
    QCoreApplication::instance()->removeEventFilter(&recorder);
    const CpuSample after = CpuSample::take(getpid(), true);
    result->insert(QStringLiteral("events"), QJsonArray::fromStringList(recorder.seen));

    QJsonObject threads;
    quint64 cpuNs = 0, switches = 0;
    const auto spent = after.since(before);
    for (auto it = spent.cbegin(); it != spent.cend(); ++it) {
        const QString name = it.key() == getpid() ? QStringLiteral("main") : it.value().name;
        // value() gives a copy, so the sums for threads of the same name are made on it and the
        // object is put back below.
        QJsonObject thread = threads.value(name).toObject();
        thread.insert(QStringLiteral("cpu_us"), thread.value(QStringLiteral("cpu_us")).toDouble() + micros(it.value().ns));
        thread.insert(QStringLiteral("switches"),
                      thread.value(QStringLiteral("switches")).toDouble() + double(it.value().switches));
        threads.insert(name, thread);
        cpuNs += it.value().ns;
        switches += it.value().switches;
    }
    result->insert(QStringLiteral("idle_s"), double(m_options.idleMs) / 1e3);
    result->insert(QStringLiteral("threads"), threads);
    result->insert(QStringLiteral("cpu_us"), micros(cpuNs));
    result->insert(QStringLiteral("switches"), double(switches));
    result->insert(QStringLiteral("updates"), updates - updatesBefore);
    return true;
}
