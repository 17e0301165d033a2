// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "standin.h"

#include <numeric>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace {

// Milliseconds allowed for the program to report that it is ready, for the "Quit" call to be
// answered and for the process to end afterwards. stop() can thus block for about 8 seconds (3000
// + 5000) before it resorts to killing.
constexpr int readyTimeoutMs = 10000;
constexpr int quitTimeoutMs = 3000;
constexpr int exitTimeoutMs = 5000;

StandInCall callFromJson(const QJsonObject &entry)
{
    // The values fill StandInCall by position, so their order has to match its fields. A missing
    // key gives an empty string or array, without a warning.
    return {entry.value(QLatin1String("service")).toString(),
            entry.value(QLatin1String("path")).toString(),
            entry.value(QLatin1String("interface")).toString(),
            entry.value(QLatin1String("member")).toString(),
            entry.value(QLatin1String("sender")).toString(),
            entry.value(QLatin1String("signature")).toString(),
            entry.value(QLatin1String("args")).toArray()};
}

// The Geoclue name a process serving `names` alone takes.
QString serviceOf(const QString &names)
{
    if (names == QLatin1String("master"))
        return StandIn::masterService;
    if (names == QLatin1String("provider"))
        return StandIn::providerService;
    // Reached for "all" too, as such a process has no single name. killService() relies on this:
    // no real service name equals the empty one.
    return QString();
}

// What follows "org.freedesktop.Geoclue.Providers." and the path's prefix.
QString providerSuffixOf(const QString &personality)
{
    if (personality == QLatin1String("gpsd3"))
        return QStringLiteral("Gpsd3");
    // A prefix test, so all personalities whose names start this way share one suffix.
    if (personality.startsWith(QLatin1String("hybris")))
        return QStringLiteral("Hybris");
    if (personality == QLatin1String("mls"))
        return QStringLiteral("Mlsdb");
    return QStringLiteral("StandIn");
}

uint ownerPid(const QString &name)
{
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(name);
    // 0 stands for "no owner", as no service runs under that process id.
    return pid.isValid() ? pid.value() : 0;
}

} // namespace

// For example, 2 gives masterPath followed by "/client2".
QString StandIn::clientPath(int n)
{
    return masterPath + QStringLiteral("/client") + QString::number(n);
}

QString StandIn::controlServiceFor(const QString &names)
{
    // A master and a provider in separate processes need separate control names, as a bus name has
    // one owner at a time.
    if (names == QLatin1String("master"))
        return controlService + QStringLiteral(".Master");
    if (names == QLatin1String("provider"))
        return controlService + QStringLiteral(".Provider");
    return controlService;
}

StandIn::StandIn(QObject *parent)
    : QObject(parent)
{
}

StandIn::~StandIn()
{
    stop();
}

bool StandIn::start(const QString &names)
{
    const QString program = QString::fromLocal8Bit(qgetenv("GEOCLUE_STANDIN"));
    if (program.isEmpty()) {
        qWarning("StandIn: GEOCLUE_STANDIN is not set; it must name the geoclue-standin program");
        return false;
    }
    // Has to come before m_controlService changes: stop() sends "Quit" to the name the old process
    // serves.
    stop();
    m_names = names;
    m_controlService = controlServiceFor(names);
    m_process = new QProcess(this);
    // Only the error channel goes through to the test's own output; standard output stays in the
    // pipe, where waitForReady() looks for its line.
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(program, {QStringLiteral("--names"), names});
    // After a failed start the QProcess stays in m_process; the next stop() finds it not running
    // and just deletes it.
    if (!m_process->waitForStarted()) {
        qWarning("StandIn: cannot run %s: %s", qPrintable(program),
                 qPrintable(m_process->errorString()));
        return false;
    }
    if (!waitForReady())
        return false;
    enableSessionBusDelivery();
    return true;
}

// The default session bus connection holds back incoming signals until the
// event loop has run once, while replies to pending calls come through at
// once: in a test that has not spun the loop yet, a reply would overtake the
// signals sent before it.
void StandIn::enableSessionBusDelivery()
{
    // Creates the connection if nothing has used it yet, so that the event loop run below has
    // something to release.
    QDBusConnection::sessionBus();
    QCoreApplication::processEvents();
}

bool StandIn::waitForReady()
{
    const QDeadlineTimer deadline(readyTimeoutMs);
    for (;;) {
        // Buffered lines are read before the state is checked, so a process that printed its line
        // and then ended still counts as ready.
        while (m_process->canReadLine()) {
            if (m_process->readLine().trimmed() == "ready.")
                return true;
        }
        if (m_process->state() == QProcess::NotRunning) {
            qWarning("StandIn: the stand-in exited with code %d before it was ready",
                     m_process->exitCode());
            return false;
        }
        if (deadline.hasExpired()) {
            qWarning("StandIn: the stand-in was not ready within %d ms", readyTimeoutMs);
            stop();
            return false;
        }
        // Returns on new output, on the process's end and on time-out alike; the next turn of the
        // loop tells them apart.
        m_process->waitForReadyRead(int(deadline.remainingTime()));
    }
}

void StandIn::stop()
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // The result is not checked, since the wait below decides: a process that ends with code 0
        // is fine even if its answer to "Quit" got lost.
        control(QStringLiteral("Quit"), {}, nullptr, quitTimeoutMs);
        if (!m_process->waitForFinished(exitTimeoutMs)) {
            qWarning("StandIn: the stand-in did not quit; killing it");
            m_process->kill();
            // Waits for the killed process to be gone before the QProcess is deleted.
            m_process->waitForFinished();
        } else if (m_process->exitStatus() != QProcess::NormalExit || m_process->exitCode() != 0) {
            qWarning("StandIn: the stand-in ended with code %d", m_process->exitCode());
        }
    }
    delete m_process;
    m_process = nullptr;
}

// For a process that this object did not start: only the names are set and m_process stays null.
// reset() then asks the bus whether the process is running at all, and stop() leaves it alone.
void StandIn::attach(const QString &names)
{
    stop();
    m_names = names;
    m_controlService = controlServiceFor(names);
}

QStringList StandIn::ownNames() const
{
    // The provider's name changes with the personality, so the tracked name is used here and not
    // the constant.
    if (m_names == QLatin1String("all"))
        return {masterService, m_providerService};
    return {serviceOf(m_names)};
}

bool StandIn::reset()
{
    // A process the bus has not started (again) yet starts with defaults.
    if (!m_process
        && !QDBusConnection::sessionBus().interface()->isServiceRegistered(m_controlService))
        return true;
    // A source destroyed while its reference was being taken gives the
    // reference back once the answer lands, from the event loop: here, not
    // in the next test. A test may end with references held: go on then.
    static_cast<void>(waitUntilReleased(1000));
    // Calls a previous test sent on its way out (a destroyed source's
    // "RemoveReference") travel on other connections than the control call;
    // a round trip to each name first lets them arrive before the record is
    // cleared, instead of landing in the next test's record. Never a start
    // by activation for it.
    const auto roundTrips = [this] {
        for (const QString &service : ownNames()) {
            // The answer is ignored and may well be an error. What counts is that the call reaches
            // the process, and is answered, after the calls sent to it earlier.
            QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/"),
                                                               geoclueInterface,
                                                               QStringLiteral("GetStatus"));
            call.setAutoStartService(false);
            QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
        }
    };
    roundTrips();
    // A client the master made for a source destroyed before the answer is
    // given back once the answer is handled: the answers are in by now.
    QCoreApplication::processEvents();
    roundTrips();
    if (!control(QStringLiteral("Reset"), {}))
        return false;
    m_providerService = providerService;
    return true;
}

bool StandIn::clearCalls()
{
    return control(QStringLiteral("ClearCalls"), {});
}

QVector<StandInCall> StandIn::calls()
{
    QDBusMessage reply;
    // An empty result can mean that no call was recorded or that the record could not be fetched
    // or read. Only the latter cases leave a warning.
    if (!control(QStringLiteral("Calls"), {}, &reply))
        return {};
    QJsonParseError error;
    // value(0) of a reply without arguments is an invalid variant, which becomes an empty text;
    // that does not parse and ends in the warning below.
    const QJsonDocument document =
        QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8(), &error);
    if (!document.isArray()) {
        qWarning("StandIn: the record is not a JSON array: %s", qPrintable(error.errorString()));
        return {};
    }
    QVector<StandInCall> result;
    for (const QJsonValue &entry : document.array())
        result.append(callFromJson(entry.toObject()));
    return result;
}

QVector<StandInCall> StandIn::calls(const QString &service)
{
    return callsOf(calls(), service);
}

bool StandIn::setProvider(const QString &name, const QString &description,
                          const QString &service, const QString &path)
{
    return control(QStringLiteral("SetProvider"), {name, description, service, path});
}

bool StandIn::setStartAnnouncements(bool emptyFirst, int delayMs)
{
    return control(QStringLiteral("SetStartAnnouncements"), {emptyFirst, delayMs});
}

bool StandIn::announce(const QString &clientPath, const QString &name,
                       const QString &description, const QString &service, const QString &path)
{
    return control(QStringLiteral("Announce"), {clientPath, name, description, service, path});
}

bool StandIn::setReply(const QString &member, const QVariantList &values)
{
    return control(QStringLiteral("SetReply"),
                   {member, QStringLiteral("values"), toVariantArray(values)});
}

bool StandIn::setReplyError(const QString &member, const QString &errorName,
                            const QString &message)
{
    return control(QStringLiteral("SetReply"),
                   {member, QStringLiteral("error"), toVariantArray({errorName, message})});
}

bool StandIn::setReplyNone(const QString &member)
{
    // The array is sent even though it is empty, so "SetReply" has the same signature in every
    // mode.
    return control(QStringLiteral("SetReply"),
                   {member, QStringLiteral("none"), toVariantArray({})});
}

bool StandIn::setReplyDefault(const QString &member)
{
    return control(QStringLiteral("SetReply"),
                   {member, QStringLiteral("default"), toVariantArray({})});
}

bool StandIn::setReplyDelay(const QString &member, int delayMs)
{
    return control(QStringLiteral("SetReplyDelay"), {member, delayMs});
}

bool StandIn::emitSignal(const QString &from, const QString &path, const QString &interface,
                         const QString &member, const QVariantList &args)
{
    // The signal's arguments travel as one array, so the control call has five arguments however
    // many the signal carries.
    return control(QStringLiteral("Emit"),
                   {from, path, interface, member, toVariantArray(args)});
}

bool StandIn::addService(const QString &name)
{
    return control(QStringLiteral("AddService"), {name});
}

bool StandIn::removeService(const QString &name)
{
    return control(QStringLiteral("RemoveService"), {name});
}

bool StandIn::killService(const QString &name)
{
    const uint pid = ownerPid(name);
    // Must not go on with 0: kill() takes process id 0 as the caller's whole process group, which
    // would include the test itself.
    if (pid == 0) {
        qWarning("StandIn: cannot kill %s: it has no owner", qPrintable(name));
        return false;
    }
    // Compared while the process is alive, because afterwards neither name has an owner to
    // compare. It also decides which names to wait for at the end.
    const bool ours = pid == ownerPid(m_controlService);
    // A name the process serves among others goes alone, as a lost connection.
    if (ours && name != serviceOf(m_names))
        return control(QStringLiteral("KillService"), {name});
    // Reached for a process of its own that serves just this name, or for a foreign owner. With
    // "all", killing the provider takes the branch above, so the master lives on; with "provider",
    // the process itself dies here.
    if (::kill(pid_t(pid), SIGKILL) != 0) {
        qWarning("StandIn: cannot kill process %u owning %s", pid, qPrintable(name));
        return false;
    }
    // Lets QProcess notice the death of its child, so that a later stop() sees it as not running
    // and sends no "Quit".
    if (m_process && m_process->processId() == qint64(pid))
        m_process->waitForFinished();
    // The bus drops the names shortly after the kill, not at once. For a process of its own the
    // control name must be gone too, or a following control call or reset() could still take it
    // for running.
    return waitForService(name, false) && (!ours || waitForService(m_controlService, false));
}

bool StandIn::setFirstFixDelay(int delayMs)
{
    return control(QStringLiteral("SetFirstFixDelay"), {delayMs});
}

bool StandIn::setPeriodicReports(int positionMs, int satelliteMs)
{
    return control(QStringLiteral("SetPeriodicReports"), {positionMs, satelliteMs});
}

bool StandIn::setJunkPosition(bool enabled)
{
    return control(QStringLiteral("SetJunkPosition"), {enabled});
}

bool StandIn::setPersonality(const QString &name)
{
    if (!control(QStringLiteral("SetPersonality"), {name}))
        return false;
    // A process for one name keeps the name its service file gives.
    if (m_names == QLatin1String("all"))
        m_providerService = providerServiceOf(name);
    return true;
}

bool StandIn::setSatelliteRequestAnswer(const QString &mode)
{
    return control(QStringLiteral("SetSatelliteRequestAnswer"), {mode});
}

bool StandIn::setStatus(int status)
{
    return control(QStringLiteral("SetStatus"), {status});
}

QString StandIn::providerServiceOf(const QString &personality)
{
    return QLatin1String(GeoclueNames::ProviderServicePrefix) + providerSuffixOf(personality);
}

QString StandIn::providerPathOf(const QString &personality)
{
    return QLatin1String(GeoclueNames::ProviderPathPrefix) + providerSuffixOf(personality);
}

QString StandIn::currentProviderService() const
{
    return m_providerService;
}

QMap<QString, int> StandIn::references(const QString &service, const QString &path)
{
    QDBusMessage reply;
    if (!control(QStringLiteral("References"), {service, path}, &reply))
        return {};
    // A map arrives as a still packed QDBusArgument, which qdbus_cast() unpacks. The values are
    // the counts that heldReferences() adds up.
    return qdbus_cast<QMap<QString, int>>(reply.arguments().value(0));
}

int StandIn::heldReferences(const QString &service)
{
    const QMap<QString, int> held = references(service);
    // Two holders with counts of 2 and 1 give 3. The sum is 0 for an empty map, which references()
    // also returns when its control call fails.
    return std::accumulate(held.cbegin(), held.cend(), 0);
}

bool StandIn::waitUntilReleased(int timeoutMs)
{
    // Each check makes two blocking control calls. Between the checks qWaitFor() runs the event
    // loop, which lets sources handle pending answers and give their references back.
    return QTest::qWaitFor([this] { return heldReferences(masterService) == 0 && heldReferences(m_providerService) == 0; },
                           timeoutMs);
}

QVector<StandInCall> StandIn::callsTo(const QString &member)
{
    QVector<StandInCall> result;
    for (const StandInCall &call : calls()) {
        if (call.member == member)
            result.append(call);
    }
    return result;
}

bool StandIn::waitForCall(const QString &member, int count, int timeoutMs)
{
    // Counts over the whole record, so calls made before this wait are included; use clearCalls()
    // first to wait for new ones only. More calls than asked for also satisfy it.
    return QTest::qWaitFor([&] { return callsTo(member).size() >= count; }, timeoutMs);
}

bool StandIn::waitForReference(const QString &service, int timeoutMs)
{
    // Satisfied by any "AddReference" to the service in the record, even if the reference has been
    // given back since.
    return QTest::qWaitFor([&] {
        return members(calls(service)).contains(QStringLiteral("AddReference"));
    }, timeoutMs);
}

QVector<StandInCall> StandIn::callsOf(const QVector<StandInCall> &calls, const QString &service)
{
    // The record's order is kept, so the result can be compared with an expected sequence.
    QVector<StandInCall> result;
    for (const StandInCall &call : calls) {
        if (call.service == service)
            result.append(call);
    }
    return result;
}

QStringList StandIn::members(const QVector<StandInCall> &calls)
{
    QStringList result;
    for (const StandInCall &call : calls)
        result.append(call.member);
    return result;
}

QStringList StandIn::paths(const QVector<StandInCall> &calls)
{
    QStringList result;
    for (const StandInCall &call : calls)
        result.append(call.path);
    return result;
}

// Every value goes in a variant of its own D-Bus type, which the stand-in
// unwraps; a QDBusVariant given on purpose thus arrives there as a variant.
QVariant StandIn::toVariantArray(const QVariantList &values)
{
    QDBusArgument array;
    // The element type is stated up front, so an empty list still goes out as a proper array of
    // variants.
    array.beginArray(qMetaTypeId<QDBusVariant>());
    for (const QVariant &value : values)
        array << QDBusVariant(value);
    array.endArray();
    return QVariant::fromValue(array);
}

bool StandIn::setActivationSetup(const QString &names, const QString &calls)
{
    // For example, "provider" gives GEOCLUE_STANDIN_SETUP_PROVIDER. The bus daemon hands the
    // variable to processes it starts from then on; one already running does not see the change.
    const QString variable = QStringLiteral("GEOCLUE_STANDIN_SETUP_") + names.toUpper();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    QMap<QString, QString> environment{{variable, calls}};
    // Needed before the call is sent: Qt D-Bus can marshal this map only once its type is
    // registered.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    call << QVariant::fromValue(environment);
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        qWarning("StandIn: cannot set %s: %s", qPrintable(variable),
                 qPrintable(answer.errorMessage()));
        return false;
    }
    return true;
}

QString StandIn::busLog()
{
    QFile log(QString::fromLocal8Bit(qgetenv("GEOCLUE_BUS_LOG")));
    if (!log.open(QIODevice::ReadOnly)) {
        qWarning("StandIn: cannot read the bus log (GEOCLUE_BUS_LOG): %s",
                 qPrintable(log.errorString()));
        return QString();
    }
    // Read anew on each call, so lines the daemon has added in the meantime are found.
    return QString::fromLocal8Bit(log.readAll());
}

// The bus daemon logs one line for every start it begins:
// "Activating service name='...' requested by ':1.N' (uid=... pid=... comm=...)".
QStringList StandIn::activationRequesters(const QString &name)
{
    // Compiled once and reused. The first capture is the service that gets started, the second the
    // bus name of the connection that asked for it.
    static const QRegularExpression line(
        QStringLiteral("Activating service name='([^']+)' requested by '([^']+)'"));
    QStringList requesters;
    auto matches = line.globalMatch(busLog());
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // One entry per start, duplicates included, since activations() counts them.
        if (match.captured(1) == name)
            requesters.append(match.captured(2));
    }
    return requesters;
}

int StandIn::activations(const QString &name, const QString &requester)
{
    const QStringList requesters = activationRequesters(name);
    // With requesters ":1.5", ":1.5" and ":1.9", an empty requester gives 3 and ":1.5" gives 2.
    return requester.isEmpty() ? requesters.size() : requesters.count(requester);
}

bool StandIn::waitForService(const QString &name, bool registered, int timeoutMs)
{
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    // Comparing with `registered` lets one method wait for a name to appear or to vanish. The bus
    // is asked again at each check.
    if (QTest::qWaitFor([&] { return bus->isServiceRegistered(name).value() == registered; },
                        timeoutMs))
        return true;
    qWarning("StandIn: %s %s within %d ms", qPrintable(name),
             registered ? "got no owner" : "kept its owner", timeoutMs);
    return false;
}

bool StandIn::control(const QString &method, const QVariantList &args, QDBusMessage *reply,
                      int timeoutMs)
{
    // The call may start a service by activation, as is the default on D-Bus. reset() therefore
    // checks first whether the control name has an owner.
    QDBusMessage call = QDBusMessage::createMethodCall(m_controlService, QStringLiteral("/"),
                                                       controlInterface, method);
    call.setArguments(args);
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, timeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        qWarning("StandIn: %s failed: %s: %s", qPrintable(method), qPrintable(answer.errorName()),
                 qPrintable(answer.errorMessage()));
        return false;
    }
    // Filled on success only; after a failure the caller's message is left as it was.
    if (reply)
        *reply = answer;
    return true;
}
