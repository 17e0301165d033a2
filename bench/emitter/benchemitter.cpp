// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "benchemitter.h"

#include "geocluenames.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// Emits benchmark position and satellite reports on the session bus and answers the calls made to
// it as a provider. Starting up marshals one signal of each kind into a template; a run then
// patches the sequence number, send time, timestamp and serial into it and writes the bytes to the
// connection's own socket. Two writers therefore share that socket, so libdbus must be flushed
// before the raw writes begin. Everything happens on one thread: a run blocks the main loop, and
// only a windowed run handles incoming calls, while it waits for acknowledgements.
const char ProviderService[] = "org.freedesktop.Geoclue.Providers.Bench";
const char ProviderPath[] = "/org/freedesktop/Geoclue/Providers/Bench";
using namespace GeoclueNames;
const char ControlInterface[] = "local.Bench";
const char ControlPath[] = "/local/Bench";

// Each sentinel must occur exactly once in its marshalled report, or the template build fails.
// Hence the odd digits here and four integers that differ from each other in their last byte.
const double SentinelLatitude = 11.125000000123;
const double SentinelAltitude = 12345.678900000123;
const int32_t SentinelTimestamp = 0x7a5a0101;
const int32_t SentinelSequence = 0x7a5a0102;
const int32_t SentinelSendHigh = 0x7a5a0103;
const int32_t SentinelSendLow = 0x7a5a0104;

const uint32_t DefaultInView = 64;
const uint32_t DefaultInUse = 32;

// The fix GetPosition answers with when asked to: fields 7, a coordinate far
// from the reports' and its own timestamp.
const double AnswerLatitude = 52.5163;
const double AnswerLongitude = 13.3777;
const double AnswerAltitude = 34.0;

// Uses the same clock as sleepUntil, so that its results can be turned into deadlines by adding
// nanoseconds.
uint64_t monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// User and system time of the whole process. Seconds and microseconds are scaled separately: 1 s
// and 250000 us give 1250000000 ns.
uint64_t cpuNs()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (uint64_t(usage.ru_utime.tv_sec) + uint64_t(usage.ru_stime.tv_sec)) * 1000000000u
           + (uint64_t(usage.ru_utime.tv_usec) + uint64_t(usage.ru_stime.tv_usec)) * 1000u;
}

// Takes a point in time, not a duration. A deadline of 2500000000 ns becomes 2 s and 500000000 ns,
// and one already past returns at once.
void sleepUntil(uint64_t deadlineNs)
{
    timespec deadline;
    deadline.tv_sec = time_t(deadlineNs / 1000000000u);
    deadline.tv_nsec = long(deadlineNs % 1000000000u);
    // The deadline is absolute, so a sleep broken by a signal resumes with the same value and does
    // not grow longer.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

// A D-Bus method call may leave out its interface; such a call matches on the member name alone. A
// message without a member matches nothing.
bool is(DBusMessage *message, const char *interface, const char *member)
{
    const char *i = dbus_message_get_interface(message);
    const char *m = dbus_message_get_member(message);
    return m && std::strcmp(m, member) == 0 && (!i || std::strcmp(i, interface) == 0);
}

} // namespace

const char *BenchEmitter::serviceName()
{
    return ProviderService;
}

BenchEmitter::BenchEmitter() = default;

BenchEmitter::~BenchEmitter()
{
    // Null if start was not called or found no bus. A private connection has to be closed before
    // its last reference is dropped.
    if (m_connection) {
        dbus_connection_close(m_connection);
        dbus_connection_unref(m_connection);
    }
}

bool BenchEmitter::start(std::string *error)
{
    DBusError e;
    dbus_error_init(&e);
    // A private connection belongs to this object alone: no other libdbus user in the process can
    // write to its socket, and the destructor may close it.
    m_connection = dbus_bus_get_private(DBUS_BUS_SESSION, &e);
    if (!m_connection) {
        *error = std::string("no session bus: ") + (e.message ? e.message : "");
        dbus_error_free(&e);
        return false;
    }
    // By default libdbus ends the process when a bus connection is lost; turned off, exec gets to
    // return its own exit code.
    dbus_connection_set_exit_on_disconnect(m_connection, FALSE);
    // Without queueing, a name that is already taken is reported at once. That is a plain reply
    // code and not a D-Bus error, so the error's message can be null here.
    const int result = dbus_bus_request_name(m_connection, ProviderService, DBUS_NAME_FLAG_DO_NOT_QUEUE, &e);
    if (result != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        *error = std::string("cannot own ") + ProviderService + (e.message ? std::string(": ") + e.message : "");
        dbus_error_free(&e);
        return false;
    }
    // The descriptor still belongs to libdbus; it is borrowed for write and must not be closed
    // separately.
    if (!dbus_connection_get_socket(m_connection, &m_socket)) {
        *error = "the bus connection has no socket";
        return false;
    }

    // Sentinels mark the values each report changes.
    DBusMessage *position = positionReport(SentinelLatitude, SentinelAltitude, SentinelTimestamp);
    // The order of the sentinels sets the indexes used in fill: double 0 is the latitude, double 1
    // the altitude, integer 0 the timestamp. The template keeps a copy of the bytes, so the
    // message can go right after.
    const bool positionBuilt = m_position.build(position, {SentinelLatitude, SentinelAltitude}, {SentinelTimestamp}, error);
    dbus_message_unref(position);
    return positionBuilt && buildSatellite(DefaultInView, DefaultInUse, error);
}

// Called at start and again by SetSatellites, since the size of the message depends on the number
// of satellites. The integer sentinels are listed in the order fill patches them: timestamp,
// sequence, high part, low part of the send time.
bool BenchEmitter::buildSatellite(uint32_t inView, uint32_t inUse, std::string *error)
{
    DBusMessage *satellite =
        satelliteReport(inView, inUse, SentinelTimestamp, SentinelSequence, SentinelSendHigh, SentinelSendLow);
    const bool built = m_satellite.build(
        satellite, {}, {SentinelTimestamp, SentinelSequence, SentinelSendHigh, SentinelSendLow}, error);
    dbus_message_unref(satellite);
    return built;
}

int BenchEmitter::exec()
{
    while (!m_quit) {
        // Blocks without a timeout until there is traffic, and returns false once the connection
        // is gone.
        if (!dbus_connection_read_write(m_connection, -1))
            return 2;  // the bus went away
        // One read can bring in several messages. All are taken before blocking again, as a
        // message left in the queue would wait for the next traffic. Each popped message is owned
        // here and must be released.
        while (DBusMessage *message = dbus_connection_pop_message(m_connection)) {
            handle(message);
            dbus_message_unref(message);
        }
    }
    // The reply to Quit may still be queued in libdbus, and leaving without a flush could lose it.
    dbus_connection_flush(m_connection);
    return 0;
}

// Runs from exec and also from waitForAck, in the middle of a run. A branch that touches the
// templates or starts a run must therefore check m_running first.
void BenchEmitter::handle(DBusMessage *message)
{
    // Signals from the bus, such as the one announcing the acquired name, need no answer.
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return;
    const char *sender = dbus_message_get_sender(message);
    const std::string from = sender ? sender : "";

    if (is(message, GeoclueInterface, AddReferenceMember)) {
        // A sender seen for the first time starts at zero, so a release without an earlier
        // AddReference leaves -1.
        ++m_references[from];
        reply(message);
    } else if (is(message, GeoclueInterface, RemoveReferenceMember)) {
        --m_references[from];
        reply(message);
    } else if (is(message, GeoclueInterface, SetOptionsMember)) {
        reply(message);
    } else if (is(message, GeoclueInterface, GetStatusMember)) {
        DBusMessage *answer = dbus_message_new_method_return(message);
        const dbus_int32_t status = AvailableStatus;
        dbus_message_append_args(answer, DBUS_TYPE_INT32, &status, DBUS_TYPE_INVALID);
        dbus_connection_send(m_connection, answer, nullptr);
        dbus_message_unref(answer);
    } else if (is(message, PositionInterface, GetPositionMember) && m_answerPosition) {
        // Must stand before the next branch, which matches GetPosition too and turns it down when
        // no fix is wanted.
        replyPosition(message);
    } else if (is(message, PositionInterface, GetPositionMember)
               || is(message, SatelliteInterface, GetSatelliteMember)
               || is(message, SatelliteInterface, "GetLastSatellite")) {
        // Only signals are measured: a fix from a reply would be a report too many.
        replyError(message, ErrorNotAvailable, "reports come as signals only");
    } else if (is(message, ControlInterface, "AnswerPosition")) {
        dbus_bool_t answer = FALSE;
        if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_BOOLEAN, &answer, DBUS_TYPE_INVALID)) {
            replyError(message, DBUS_ERROR_INVALID_ARGS, "AnswerPosition(b answer)");
            return;
        }
        m_answerPosition = answer;
        reply(message);
    } else if (is(message, ControlInterface, "SetSatellites")) {
        dbus_uint32_t inView = 0, inUse = 0;
        std::string error;
        // The counts are looked at only after the arguments parsed. Three records is the minimum
        // because the first three carry the sequence number and the two halves of the send time:
        // 64 and 32 pass, 2 and 1 do not.
        if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &inView, DBUS_TYPE_UINT32, &inUse,
                                   DBUS_TYPE_INVALID)
            || inView < 3 || inUse > inView) {
            replyError(message, DBUS_ERROR_INVALID_ARGS, "SetSatellites(u inView >= 3, u inUse <= inView)");
            return;
        }
        // A windowed run can be waiting further up the stack, so the running check comes first and
        // keeps the template from being rebuilt between two of its reports.
        if (m_running || !buildSatellite(inView, inUse, &error)) {
            replyError(message, DBUS_ERROR_FAILED, m_running ? "a run is going on" : error.c_str());
            return;
        }
        reply(message);
    } else if (is(message, ControlInterface, "Run")) {
        dbus_uint32_t kind = 0, count = 0, rate = 0, idleMs = 0, window = 0;
        if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &kind, DBUS_TYPE_UINT32, &count,
                                   DBUS_TYPE_UINT32, &rate, DBUS_TYPE_UINT32, &idleMs, DBUS_TYPE_UINT32, &window,
                                   DBUS_TYPE_INVALID)) {
            replyError(message, DBUS_ERROR_INVALID_ARGS, "Run(u kind, u count, u rate, u idleMs, u window)");
            return;
        }
        // Reached when a second Run arrives while a windowed run waits for an acknowledgement;
        // nesting would reset that run's counters.
        if (m_running) {
            replyError(message, DBUS_ERROR_FAILED, "a run is going on");
            return;
        }
        // Answered and flushed before the run, because run returns only when all is sent and the
        // caller would wait that long for its reply. The outcome follows in Done.
        reply(message);
        dbus_connection_flush(m_connection);
        run(kind, count, rate, idleMs, window);
    } else if (is(message, ControlInterface, "Ack")) {
        dbus_uint32_t upTo = 0;
        // The count only moves forward: after 200, a late acknowledgement of 100 changes nothing.
        if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &upTo, DBUS_TYPE_INVALID) && upTo > m_acked)
            m_acked = upTo;
        reply(message);
    } else if (is(message, ControlInterface, "References")) {
        const char *name = nullptr;
        if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
            replyError(message, DBUS_ERROR_INVALID_ARGS, "References(s sender)");
            return;
        }
        // Looks up without inserting, so asking about an unknown sender gives 0 and adds no entry.
        auto it = m_references.find(name);
        const dbus_int32_t count = it == m_references.end() ? 0 : it->second;
        DBusMessage *answer = dbus_message_new_method_return(message);
        dbus_message_append_args(answer, DBUS_TYPE_INT32, &count, DBUS_TYPE_INVALID);
        dbus_connection_send(m_connection, answer, nullptr);
        dbus_message_unref(answer);
    } else if (is(message, ControlInterface, "LastRun")) {
        // What Done said, for a receiver whose Done the bus dropped.
        DBusMessage *answer = dbus_message_new_method_return(message);
        // True only when asked during a windowed run's wait; the figures next to it then still
        // belong to the run before.
        const dbus_bool_t running = m_running;
        const dbus_uint32_t sent = m_last.sent;
        const dbus_uint64_t start = m_last.startNs, end = m_last.endNs, cpu = m_last.cpuNs;
        dbus_message_append_args(answer, DBUS_TYPE_BOOLEAN, &running, DBUS_TYPE_UINT32, &sent, DBUS_TYPE_UINT64,
                                 &start, DBUS_TYPE_UINT64, &end, DBUS_TYPE_UINT64, &cpu, DBUS_TYPE_INVALID);
        dbus_connection_send(m_connection, answer, nullptr);
        dbus_message_unref(answer);
    } else if (is(message, ControlInterface, "Ping")) {
        reply(message);
    } else if (is(message, ControlInterface, "Quit")) {
        reply(message);
        // Only exec looks at this flag, so a Quit that arrives during a windowed run takes effect
        // after that run has finished.
        m_quit = true;
    } else if (!dbus_message_get_no_reply(message)) {
        replyError(message, DBUS_ERROR_UNKNOWN_METHOD, "not answered by the benchmark provider");
    }
}

void BenchEmitter::reply(DBusMessage *call)
{
    // A caller that set the no-reply flag expects nothing back.
    if (dbus_message_get_no_reply(call))
        return;
    DBusMessage *answer = dbus_message_new_method_return(call);
    dbus_connection_send(m_connection, answer, nullptr);
    dbus_message_unref(answer);
}

void BenchEmitter::replyError(DBusMessage *call, const char *name, const char *text)
{
    if (dbus_message_get_no_reply(call))
        return;
    DBusMessage *answer = dbus_message_new_error(call, name, text);
    dbus_connection_send(m_connection, answer, nullptr);
    dbus_message_unref(answer);
}

void BenchEmitter::replyPosition(DBusMessage *call)
{
    if (dbus_message_get_no_reply(call))
        return;
    DBusMessage *answer = dbus_message_new_method_return(call);
    const dbus_int32_t fields = Latitude | Longitude | Altitude;
    // Taken afresh for each call, so two answers more than a second apart differ in their
    // timestamp.
    const dbus_int32_t timestamp = int32_t(time(nullptr));
    const dbus_int32_t level = DetailedAccuracy;
    const double horizontal = 5.0;
    const double vertical = 8.0;
    DBusMessageIter args;
    DBusMessageIter accuracy;
    dbus_message_iter_init_append(answer, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &fields);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timestamp);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_DOUBLE, &AnswerLatitude);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_DOUBLE, &AnswerLongitude);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_DOUBLE, &AnswerAltitude);
    // The accuracy is a nested struct of one integer and two doubles. Its iterator must be closed
    // before the message is sent.
    dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &accuracy);
    dbus_message_iter_append_basic(&accuracy, DBUS_TYPE_INT32, &level);
    dbus_message_iter_append_basic(&accuracy, DBUS_TYPE_DOUBLE, &horizontal);
    dbus_message_iter_append_basic(&accuracy, DBUS_TYPE_DOUBLE, &vertical);
    dbus_message_iter_close_container(&args, &accuracy);
    dbus_connection_send(m_connection, answer, nullptr);
    dbus_message_unref(answer);
}

// Sends count reports and returns only when they are written and any idle time is over. A nonzero
// rate spaces them evenly and leaves window unused; a rate of 0 sends in batches, held back by
// window if that is set.
void BenchEmitter::run(uint32_t kind, uint32_t count, uint32_t ratePerSecond, uint32_t idleMs, uint32_t window)
{
    m_running = true;
    // Acknowledgements left from an earlier run would open this run's first windows too early.
    m_acked = 0;
    m_firstTimestamp = int32_t(time(nullptr));
    // Reports bypass libdbus from here on: nothing of its own may be half sent.
    dbus_connection_flush(m_connection);
    // Whole nanoseconds: 1000 reports a second give 1000000, and 3 give 333333333. A rate above
    // 1000000000 divides to 0 and so runs unpaced.
    const uint64_t periodNs = ratePerSecond ? 1000000000u / ratePerSecond : 0;
    const uint64_t cpuStart = cpuNs();
    const uint64_t start = monotonicNs();
    uint32_t sent = 0;
    bool ok = true;
    if (periodNs) {
        // Paced: each report leaves on its own, stamped just before.
        for (; sent < count && ok; ++sent) {
            // Deadlines count from the start and not from the previous report, so delays do not
            // add up. At 1000 a second, report 5 is due 5 ms after the start; one that is late
            // goes out at once.
            sleepUntil(start + sent * periodNs);
            ok = write(fill(kind, sent, monotonicNs()).bytes());
        }
    } else {
        // Flat out: a few reports a write, the socket's back-pressure paces.
        // Windowed: no more than a window ahead of what the client said it has.
        const uint32_t perWrite = kind == Satellite ? 8 : 32;
        while (sent < count && ok) {
            // With a window of 100, the wait comes before report 100, 200 and so on, until that
            // many are acknowledged. Nothing has been sent at 0, so there is nothing to wait for.
            // The result is ignored: after a timeout the run goes on.
            if (window && sent % window == 0 && sent)
                waitForAck(sent);
            m_batch.clear();
            // A batch stops at a window's edge: a window of 100 goes out as 32, 32, 32 and 4
            // position reports. The test on i lets a batch begin on the edge, without which it
            // would stay empty and the loop would never advance.
            for (uint32_t i = 0; i < perWrite && sent < count && !(window && sent % window == 0 && i); ++i, ++sent)
                fill(kind, sent, monotonicNs()).appendTo(&m_batch);
            ok = write(m_batch);
        }
    }
    // Both end figures are taken before the idle sleep, so they cover only the sending.
    const uint64_t end = monotonicNs();
    const uint64_t cpu = cpuNs() - cpuStart;
    // A run of no reports lasts as long as the one it stands for.
    if (idleMs)
        sleepUntil(start + uint64_t(idleMs) * 1000000u);
    m_running = false;
    // After a failed write the count is given as 0, since the counter also includes the report or
    // batch that failed.
    m_last = {ok ? sent : 0, start, end, cpu};
    emitDone(m_last.sent, start, end, cpu);
}

// Answers calls while it waits, for a second at most: a lost report must
// not stop the run.
bool BenchEmitter::waitForAck(uint32_t upTo)
{
    const uint64_t deadline = monotonicNs() + 1000000000u;
    while (m_acked < upTo) {
        const uint64_t now = monotonicNs();
        if (now >= deadline)
            break;
        // The remaining time is rounded up to the next millisecond. With 400000 ns left the
        // division gives 0, which would return at once and spin; adding 1 makes it wait.
        if (!dbus_connection_read_write(m_connection, int((deadline - now) / 1000000u) + 1))
            break;
        // Handling an Ack here is what raises m_acked and ends the loop. Other calls are served as
        // well.
        while (DBusMessage *message = dbus_connection_pop_message(m_connection)) {
            handle(message);
            dbus_message_unref(message);
        }
    }
    // Replies go out whole before reports are written past libdbus again.
    dbus_connection_flush(m_connection);
    return m_acked >= upTo;
}

// Each report has a timestamp of its own, a second after the one before, as
// a provider's fixes come: no receiver can keep the last one's conversion.
ReportTemplate &BenchEmitter::fill(uint32_t kind, uint32_t sequence, uint64_t sendNs)
{
    const int32_t timestamp = m_firstTimestamp + int32_t(sequence);
    if (kind == Satellite) {
        // Both kinds draw on one counter, so serials do not repeat when runs of different kinds
        // follow each other.
        m_satellite.setSerial(m_serial++);
        m_satellite.setInt32(0, timestamp);
        m_satellite.setInt32(1, int32_t(sequence));
        // The send time is split into two parts of 31 bits, which keeps both non-negative as
        // signed integers. 5000000000 ns becomes 2 and 705032704, and 2 * 2147483648 + 705032704
        // restores it.
        m_satellite.setInt32(2, int32_t(sendNs >> 31));
        m_satellite.setInt32(3, int32_t(sendNs & 0x7fffffff));
        return m_satellite;
    }
    m_position.setSerial(m_serial++);
    // Report 250 gets latitude 0.0025. The value stays within 90 degrees up to sequence 9000000.
    m_position.setDouble(0, sequence * 1e-5);
    // A double holds whole nanoseconds exactly up to 2^53, about 104 days on this clock.
    m_position.setDouble(1, double(sendNs));
    m_position.setInt32(0, timestamp);
    // This is the shared template and not a copy: its bytes must be written or appended before the
    // next fill changes them.
    return m_position;
}

// Returns true only once all bytes are out. A message cut short would make the bus misread
// whatever follows on the connection.
bool BenchEmitter::write(const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // The socket may take only part of the data, so each attempt continues after the bytes
        // already accepted.
        const ssize_t written = ::write(m_socket, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += size_t(written);
        } else if (written < 0 && errno == EAGAIN) {
            // The socket's buffer is full. Waiting without a timeout until it drains is what lets
            // the receiving side slow down an unpaced run.
            pollfd ready = {m_socket, POLLOUT, 0};
            poll(&ready, 1, -1);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// Latitude carries the sequence number (1e-5 a report), altitude the send
// time in ns on CLOCK_MONOTONIC: the coordinate stays valid and reaches
// clients unchanged.
DBusMessage *BenchEmitter::positionReport(double latitude, double altitude, int32_t timestamp)
{
    // The caller owns the returned message. Arguments go in the order of the signal's signature,
    // the accuracy struct last.
    DBusMessage *message = dbus_message_new_signal(ProviderPath, PositionInterface, PositionChangedMember);
    const dbus_int32_t fields = Latitude | Longitude | Altitude;
    const double longitude = 2.2945;
    const dbus_int32_t level = DetailedAccuracy;
    const double horizontal = 5.0;
    const double vertical = 8.0;

    DBusMessageIter args;
    DBusMessageIter accuracy;
    dbus_message_iter_init_append(message, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &fields);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timestamp);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_DOUBLE, &latitude);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_DOUBLE, &longitude);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_DOUBLE, &altitude);
    dbus_message_iter_open_container(&args, DBUS_TYPE_STRUCT, nullptr, &accuracy);
    dbus_message_iter_append_basic(&accuracy, DBUS_TYPE_INT32, &level);
    dbus_message_iter_append_basic(&accuracy, DBUS_TYPE_DOUBLE, &horizontal);
    dbus_message_iter_append_basic(&accuracy, DBUS_TYPE_DOUBLE, &vertical);
    dbus_message_iter_close_container(&args, &accuracy);
    return message;
}

// inView satellites in view, PRNs 1 to inView, of which 1 to inUse in use
// (64 and 32 unless told otherwise). The first three records' signal
// strengths carry the sequence number and the send time in ns (high and low
// 31 bits): integers are all a record holds.
DBusMessage *BenchEmitter::satelliteReport(uint32_t inView, uint32_t inUse, int32_t timestamp, int32_t sequence,
                                           int32_t sendHigh, int32_t sendLow)
{
    DBusMessage *message = dbus_message_new_signal(ProviderPath, SatelliteInterface, SatelliteChangedMember);
    const dbus_int32_t used = dbus_int32_t(inUse);
    const dbus_int32_t visible = dbus_int32_t(inView);

    DBusMessageIter args;
    DBusMessageIter array;
    dbus_message_iter_init_append(message, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timestamp);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &used);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &visible);

    std::vector<dbus_int32_t> prns(inUse);
    for (uint32_t i = 0; i < inUse; ++i)
        prns[i] = dbus_int32_t(i + 1);
    // libdbus takes the address of a pointer to the elements, which is why the pointer needs a
    // variable of its own.
    const dbus_int32_t *prnData = prns.data();
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_INT32_AS_STRING, &array);
    dbus_message_iter_append_fixed_array(&array, DBUS_TYPE_INT32, &prnData, int(inUse));
    dbus_message_iter_close_container(&args, &array);

    // An array has to be given its element signature, here a struct of four integers; for a struct
    // libdbus takes none.
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "(iiii)", &array);
    for (int i = 0; i < int(inView); ++i) {
        const dbus_int32_t prn = i + 1;
        // Elevation and azimuth are made up but repeatable and in range: record 13 gets 91 % 90 =
        // 1 and 481 % 360 = 121, with a strength of 33.
        const dbus_int32_t elevation = (i * 7) % 90;
        const dbus_int32_t azimuth = (i * 37) % 360;
        dbus_int32_t strength = 20 + i % 25;
        if (i == 0)
            strength = sequence;
        else if (i == 1)
            strength = sendHigh;
        else if (i == 2)
            strength = sendLow;
        DBusMessageIter record;
        dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &record);
        dbus_message_iter_append_basic(&record, DBUS_TYPE_INT32, &prn);
        dbus_message_iter_append_basic(&record, DBUS_TYPE_INT32, &elevation);
        dbus_message_iter_append_basic(&record, DBUS_TYPE_INT32, &azimuth);
        dbus_message_iter_append_basic(&record, DBUS_TYPE_INT32, &strength);
        dbus_message_iter_close_container(&array, &record);
    }
    dbus_message_iter_close_container(&args, &array);
    return message;
}

// Goes through libdbus, which is possible again because run has finished its raw writes by now.
void BenchEmitter::emitDone(uint32_t sent, uint64_t startNs, uint64_t endNs, uint64_t cpu)
{
    DBusMessage *message = dbus_message_new_signal(ControlPath, ControlInterface, "Done");
    const dbus_uint32_t s = sent;
    const dbus_uint64_t start = startNs, end = endNs, c = cpu;
    dbus_message_append_args(message, DBUS_TYPE_UINT32, &s, DBUS_TYPE_UINT64, &start, DBUS_TYPE_UINT64, &end,
                             DBUS_TYPE_UINT64, &c, DBUS_TYPE_INVALID);
    dbus_connection_send(m_connection, message, nullptr);
    dbus_message_unref(message);
    // Sends Done before returning to the caller, so it does not wait for the main loop's next
    // pass.
    dbus_connection_flush(m_connection);
}
