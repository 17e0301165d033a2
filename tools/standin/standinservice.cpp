// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "standinservice.h"

#include "dbusjson.h"
#include "dbusnames.h"
#include "geoclue.h"
#include "providerstate.h"
#include "standinobject.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QThread>

#include <utility>

namespace {

// Returns false in every case, so a method can refuse with a single return statement. A null error
// is allowed and drops the reason; reset() relies on that when it calls removeService(name,
// nullptr).
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

// A bus daemon drops a closed connection's names on its own time.
constexpr int nameGoneTimeoutMs = 2000;

// The result of send() is dropped here. emitSignal() has to tell its caller about a failed send,
// so it builds its message itself instead of using this helper.
void sendSignal(const QDBusConnection &connection, const QString &path, const QString &interface,
                const QString &member, const QVariantList &args)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
    signal.setArguments(args);
    connection.send(signal);
}

// A default-constructed ProviderInfo makes this the empty announcement that positionStart() sends
// first. The argument order (name, description, service, path) is the one provider() also replies
// with.
void sendProviderChanged(const QDBusConnection &connection, const QString &clientPath,
                         const ProviderInfo &provider)
{
    sendSignal(connection, clientPath, Geoclue::masterClientInterface,
               QLatin1String(GeoclueNames::PositionProviderChangedMember),
               {provider.name, provider.description, provider.service, provider.path});
}

// Fields 0 decide, whatever the rest holds: the real master's junk report
// carries an uninitialised latitude.
QVariantList junkPosition()
{
    // 4.7e-310 is a denormal double: it does not compare equal to 0.0, so a client that tests the
    // latitude against zero instead of reading the fields would take it for a coordinate.
    return Geoclue::position(0, 0, 4.7e-310, 0.0, 0.0, 0, 0.0, 0.0);
}

QVariantList noPosition()
{
    return Geoclue::position(0, 0, 0.0, 0.0, 0.0, 0, 0.0, 0.0);
}

// The second entry is the timestamp slot that stamped() overwrites in periodic reports; a direct
// GetVelocity reply leaves it 0 before the fix, unless the personality changes it.
QVariantList noVelocity()
{
    return {0, 0, 0.0, 0.0, 0.0};
}

// Works on its own copy, so a stored or default report keeps its timestamp. The list must hold at
// least two entries, because operator[] does not grow it.
QVariantList stamped(QVariantList report, int timestamp)
{
    report[1] = timestamp;
    return report;
}

// A caller that asked for no reply gets none, but its call has been logged and its handler has run
// all the same.
void reply(const QDBusConnection &connection, const QDBusMessage &call, const QDBusMessage &answer)
{
    if (call.isReplyRequired())
        connection.send(answer);
}

} // namespace

// Sets up state and wiring without touching the bus. start() opens the anonymous connection and
// takeNames() claims the names, so a failure in either can be returned to the caller.
StandInService::StandInService(const QStringList &names, QObject *parent)
    : QObject(parent)
    , m_names(names)
    , m_providers(new ProviderState(this))
{
    restoreBehaviour();
    connect(m_providers, &ProviderState::firstFix, this, &StandInService::providerFixed);
    // Qt's default coarse timers may be off by about 5 percent, so a 1000 ms period could end
    // anywhere from 950 to 1050 ms. Precise timers keep the report timing repeatable.
    m_positionReports.setTimerType(Qt::PreciseTimer);
    m_satelliteReports.setTimerType(Qt::PreciseTimer);
    connect(&m_positionReports, &QTimer::timeout, this, &StandInService::sendPositionReports);
    connect(&m_satelliteReports, &QTimer::timeout, this, &StandInService::sendSatelliteReports);
}

// Qt keeps named connections in a registry of its own, so they would outlive this object if they
// were not dropped here. The StandInObject children are deleted later, by the QObject destructor,
// when the connections are already gone.
StandInService::~StandInService()
{
    for (const Endpoint &endpoint : std::as_const(m_endpoints))
        QDBusConnection::disconnectFromBus(endpoint.connectionName);
    if (!m_anonymousConnection.isEmpty())
        QDBusConnection::disconnectFromBus(m_anonymousConnection);
}

// Opens the anonymous connection and takes no name yet. It must succeed before emitSignal() is
// used without a sender and before killService(), which asks the bus about owners through this
// connection.
StandInService::StartResult StandInService::start(QString *error)
{
    m_anonymousConnection = nextConnectionName(QStringLiteral("anonymous"));
    QDBusConnection bus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_anonymousConnection);
    if (!bus.isConnected()) {
        fail(error, bus.lastError().message());
        return StartResult::NoBus;
    }
    // libdbus reports a lost connection as this signal, on every connection alike.
    bus.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"),
                this, SIGNAL(busLost()));
    return StartResult::Started;
}

// Stops at the first name that fails; names taken before it stay on the bus and in m_endpoints.
// Whatever made addService() fail, the result is NameTaken, and error holds the actual reason.
StandInService::StartResult StandInService::takeNames(QString *error)
{
    for (const QString &name : wantedNames()) {
        if (!addService(name, error))
            return StartResult::NameTaken;
    }
    return StartResult::Started;
}

QStringList StandInService::services() const
{
    return m_endpoints.keys();
}

// Puts behaviour back first and then brings the names on the bus in line with it. Held calls are
// dropped without a reply. Names that are still wanted keep their connection, and names that were
// killed or removed are taken again.
bool StandInService::reset(QString *error)
{
    restoreBehaviour();
    m_calls = QJsonArray();
    m_clients.clear();
    m_held.clear();
    m_providers->reset();
    // Timers started earlier carry the old epoch and do nothing when they fire. For example, a
    // reply delayed in epoch 3 finds m_epoch at 4 after a reset and is not sent.
    ++m_epoch;

    // Has to come after restoreBehaviour(), because the provider's entry follows from the
    // personality. If another personality had moved the provider, its name is missing from this
    // list and is removed below, and the restored one is added.
    const QStringList names = wantedNames();
    // keys() returns a separate list, so removeService() can take entries out of m_endpoints
    // during the loop.
    for (const QString &name : m_endpoints.keys()) {
        if (!names.contains(name))
            removeService(name, nullptr);
    }
    for (const QString &name : names) {
        if (!m_endpoints.contains(name) && !addService(name, error))
            return false;
    }
    return true;
}

QJsonArray StandInService::calls() const
{
    return m_calls;
}

void StandInService::clearCalls()
{
    m_calls = QJsonArray();
}

// Changes what is announced and what the provider queries return, but moves no bus name: that
// follows personalityProvider(). setPersonality(), setProviderNaming() and reset() overwrite it.
void StandInService::setProvider(const ProviderInfo &provider)
{
    m_provider = provider;
}

void StandInService::setStartAnnouncements(bool emptyFirst, int delayMs)
{
    m_emptyFirst = emptyFirst;
    m_announceDelayMs = delayMs;
}

// An empty clientPath addresses every client created since the last reset; with no clients nothing
// is sent and the result is still true. A given path is checked for syntax alone and need not
// belong to a created client.
bool StandInService::announce(const QString &clientPath, const ProviderInfo &provider,
                              QString *error)
{
    if (!clientPath.isEmpty() && !DBusNames::isObjectPath(clientPath))
        return fail(error, QStringLiteral("'%1' is not an object path").arg(clientPath));
    if (!m_endpoints.contains(Geoclue::masterService))
        return fail(error, QStringLiteral("%1 is not on the bus").arg(Geoclue::masterService));

    // Sent on the master's own connection, so that clients see the master as the sender.
    const QDBusConnection master = connectionOf(Geoclue::masterService);
    const QStringList paths = clientPath.isEmpty() ? m_clients : QStringList{clientPath};
    for (const QString &path : paths)
        sendAnnouncement(master, path, provider);
    return true;
}

// Rules are keyed by member name alone, so one applies to that member on each interface and
// service. A rejected mode or error name leaves an earlier rule in place.
bool StandInService::setReply(const QString &member, const QString &mode,
                              const QVariantList &values, QString *error)
{
    ReplyRule rule;
    if (mode == QLatin1String("default")) {
        m_rules.remove(member);
        return true;
    } else if (mode == QLatin1String("values")) {
        // Sets no mode, so this branch depends on the one a new ReplyRule starts with.
        rule.values = values;
    } else if (mode == QLatin1String("error")) {
        // value(0) on an empty list gives an invalid QVariant, which the type check below refuses,
        // so a missing name ends in an error message and not in an out-of-range access. The
        // message in value(1) is optional and becomes an empty string when absent.
        const QVariant name = values.value(0);
        if (name.userType() != QMetaType::QString || !DBusNames::isErrorName(name.toString()))
            return fail(error, QStringLiteral("mode \"error\" needs a valid error name first"));
        rule.mode = ReplyRule::Error;
        rule.errorName = name.toString();
        rule.errorMessage = values.value(1).toString();
    } else if (mode == QLatin1String("none")) {
        rule.mode = ReplyRule::None;
    } else {
        return fail(error, QStringLiteral("unknown reply mode \"%1\"").arg(mode));
    }
    m_rules.insert(member, rule);
    return true;
}

// handleCall() reads the delay when a call arrives, so a change does not affect calls already
// waiting. It applies to replies from rules and to default replies alike.
bool StandInService::setReplyDelay(const QString &member, int delayMs, QString *error)
{
    if (delayMs < 0)
        return fail(error, QStringLiteral("a delay cannot be negative"));
    if (delayMs == 0)
        m_replyDelays.remove(member);
    else
        m_replyDelays.insert(member, delayMs);
    return true;
}

// Each name is checked first so that the caller learns which one is wrong; a failed send() could
// not tell. Nothing compares the arguments with what the signal normally carries, so malformed
// signals can be sent on purpose.
bool StandInService::emitSignal(const QString &from, const QString &path,
                                const QString &interface, const QString &member,
                                const QVariantList &args, QString *error)
{
    if (!from.isEmpty() && !m_endpoints.contains(from))
        return fail(error, QStringLiteral("%1 is not a name of the stand-in").arg(from));
    if (!DBusNames::isObjectPath(path))
        return fail(error, QStringLiteral("'%1' is not an object path").arg(path));
    if (!DBusNames::isInterface(interface))
        return fail(error, QStringLiteral("'%1' is not an interface name").arg(interface));
    if (!DBusNames::isMember(member))
        return fail(error, QStringLiteral("'%1' is not a member name").arg(member));

    // Without a sender the signal leaves through the anonymous connection, which owns none of the
    // service names. That lets a test see whether a client checks where a signal comes from.
    const QDBusConnection connection =
        from.isEmpty() ? QDBusConnection(m_anonymousConnection) : connectionOf(from);
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, member);
    signal.setArguments(args);
    if (!connection.isConnected() || !connection.send(signal))
        return fail(error, QStringLiteral("the signal could not be sent"));
    return true;
}

// Each name gets a connection of its own, so it can disappear from the bus without disturbing the
// others.
bool StandInService::addService(const QString &name, QString *error)
{
    if (m_endpoints.contains(name))
        return fail(error, QStringLiteral("%1 is a name of the stand-in already").arg(name));

    const QString connectionName = nextConnectionName(name);
    auto *object = new StandInObject(this, name, this);
    // On failure the connection goes before the object, which takeName() may already have
    // registered on it. takeName()'s own QDBusConnection copy has ended by then, so
    // disconnectFromBus() really closes the connection.
    if (!takeName(connectionName, name, object, error)) {
        QDBusConnection::disconnectFromBus(connectionName);
        delete object;
        return false;
    }
    // Entered once the bus has granted the name. Other methods treat an entry in m_endpoints as
    // proof that the name is on the bus.
    m_endpoints.insert(name, {connectionName, object});
    return true;
}

bool StandInService::removeService(const QString &name, QString *error)
{
    if (!m_endpoints.contains(name))
        return fail(error, QStringLiteral("%1 is not a name of the stand-in").arg(name));
    closeService(name, true);
    return true;
}

// The connection goes as a crashed process's does: the bus takes the name
// away and answers the calls left unanswered with an error.
bool StandInService::killService(const QString &name, QString *error)
{
    if (!m_endpoints.contains(name))
        return fail(error, QStringLiteral("%1 is not a name of the stand-in").arg(name));
    closeService(name, false);
    // The bus notices the closed socket on its own time; our caller may act
    // on the name at once.
    const QDBusConnection bus(m_anonymousConnection);
    // The loop blocks this thread, for about two seconds at most. On a timeout the service is
    // already gone from m_endpoints although the result is false; another process may have taken
    // the name at once.
    const QDeadlineTimer deadline(nameGoneTimeoutMs);
    while (bus.interface()->isServiceRegistered(name)) {
        if (deadline.hasExpired())
            return fail(error, QStringLiteral("%1 still has an owner").arg(name));
        QThread::msleep(1);
    }
    return true;
}

void StandInService::setFirstFixDelay(int delayMs)
{
    m_providers->setFirstFixDelay(delayMs);
}

// A period of zero or less switches that report off. A running timer starts its period afresh. The
// timers run whether or not a provider is referenced, and a tick without one sends nothing.
void StandInService::setPeriodicReports(int positionMs, int satelliteMs)
{
    for (auto [timer, periodMs] : {std::pair{&m_positionReports, positionMs},
                                   std::pair{&m_satelliteReports, satelliteMs}}) {
        if (periodMs > 0)
            timer->start(periodMs);
        else
            timer->stop();
    }
}

void StandInService::setJunkPosition(bool enabled)
{
    m_junkPosition = enabled;
}

QMap<QString, int> StandInService::references(const QString &service, const QString &path) const
{
    return m_providers->references(service, path);
}

// Replaces the provider, the satellite answer, the forced status and the cadence with the new
// personality's, while reply rules and delays stay. An unknown name changes nothing.
bool StandInService::setPersonality(const QString &name, QString *error)
{
    const std::optional<Personality> next = Personality::named(name);
    if (!next)
        return fail(error, QStringLiteral("no personality \"%1\"; there are %2")
                               .arg(name, Personality::names().join(QStringLiteral(", "))));
    // Must be read before m_personality changes, since personalityProvider() is computed from it
    // and moveProvider() needs the old name to give up.
    const QString before = personalityProvider().service;
    m_personality = *next;
    m_provider = personalityProvider();
    m_satelliteRequest = m_personality.satelliteRequest();
    m_status.reset();
    m_periodicCadence.reset();
    return moveProvider(before, error);
}

const Personality &StandInService::personality() const
{
    return m_personality;
}

// With fixed naming the personality still supplies the provider's name and description, but
// service and path are constants, so a change of personality does not move the bus name.
ProviderInfo StandInService::personalityProvider() const
{
    ProviderInfo provider = m_personality.provider();
    if (m_providerNaming == ProviderNaming::Fixed) {
        provider.service = Geoclue::providerService;
        provider.path = Geoclue::providerPath;
    }
    return provider;
}

// Overrides the personality's way of answering satellite calls until the next setPersonality() or
// reset(). "default" is handled here because it means the current personality's own answer and not
// a fixed one.
bool StandInService::setSatelliteRequestAnswer(const QString &mode, QString *error)
{
    if (mode == QLatin1String("default")) {
        m_satelliteRequest = m_personality.satelliteRequest();
        return true;
    }
    const std::optional<Personality::SatelliteRequest> request =
        Personality::satelliteRequestNamed(mode);
    if (!request)
        return fail(error, QStringLiteral("unknown satellite request answer \"%1\"; there are "
                                          "records, none, counts, unknown, default")
                               .arg(mode));
    m_satelliteRequest = *request;
    return true;
}

// Jolla's provider tells a location switched off by an empty report first.
bool StandInService::setStatus(int status, QString *error)
{
    using namespace GeoclueNames;
    // A single range check is enough because the statuses run from 0 to 3 without a gap: 4 and -1
    // are refused, and neither stores nor sends anything.
    if (status < ErrorStatus || status > AvailableStatus)
        return fail(error, QStringLiteral("a status is 0 (error), 1 (unavailable), 2 (acquiring) "
                                          "or 3 (available), not %1")
                               .arg(status));
    // From here on status() returns this value whatever the fix says, until providerFixed(),
    // setPersonality() or reset() clears it. It is stored even when no object is there to signal
    // it.
    m_status = status;
    const bool emptyFirst = status == UnavailableStatus
        && m_personality.switchOff() == Personality::SwitchOff::EmptyPositionFirst;
    for (const auto &[service, path] : statusObjects()) {
        const QDBusConnection connection = connectionOf(service);
        if (emptyFirst)
            sendSignal(connection, path, Geoclue::positionInterface,
                       QLatin1String(PositionChangedMember), m_personality.switchedOffPosition());
        sendSignal(connection, path, Geoclue::geoclueInterface, QLatin1String(StatusChangedMember),
                   {status});
    }
    return true;
}

// Used by position() once the service has a fix; before that the empty report is given. The
// personality still has its say on the values, and periodic reports replace the timestamp at index
// 1.
void StandInService::setPositionReport(const QVariantList &values)
{
    m_positionReport = values;
}

void StandInService::setVelocityReport(const QVariantList &values)
{
    m_velocityReport = values;
}

// Unlike the position and velocity reports, this one is used without waiting for a fix.
void StandInService::setSatelliteReport(const QVariantList &values)
{
    m_satelliteReport = values;
}

// Logs the call, picks its rule, and answers at once or after a delay. False hands the call back
// unanswered; true means it has been dealt with here, even if no reply is ever sent.
bool StandInService::handleCall(const QDBusMessage &call, const QDBusConnection &connection,
                                const QString &service)
{
    m_calls.append(DBusJson::fromCall(call, service));
    emit callReceived(call.member());
    const auto found = m_rules.constFind(call.member());
    // The rule is copied because the delayed lambda outlives this call, and setReply() may replace
    // or remove the entry meanwhile. The call is thus answered by the rule in force when it
    // arrived.
    const std::optional<ReplyRule> rule =
        found == m_rules.cend() ? std::nullopt : std::optional<ReplyRule>(*found);
    // A rule set for Introspect takes precedence over Qt's answer. Without one the call returns
    // here, before the delay is looked up, so a delay on Introspect needs a rule to have any
    // effect.
    if (!rule && isIntrospection(call))
        return false;

    const int delayMs = m_replyDelays.value(call.member());
    if (delayMs == 0) {
        answer(call, connection, service, rule);
        return true;
    }
    // Only the connection the call came in on may answer it: a name taken
    // again in the meantime has a new one.
    call.setDelayedReply(true);
    const QString connectionName = m_endpoints.value(service).connectionName;
    // The handler runs when the timer fires, so a delayed Create or AddReference takes effect only
    // then. If the name had connection number 3 and was killed and taken again as number 4, the
    // names differ and the call is dropped.
    QTimer::singleShot(delayMs, Qt::PreciseTimer, this,
                       [this, epoch = m_epoch, call, service, connectionName, rule] {
        if (epoch == m_epoch && m_endpoints.value(service).connectionName == connectionName)
            answer(call, connectionOf(service), service, rule);
    });
    return true;
}

const QVector<StandInService::DefaultReply> &StandInService::defaultReplies()
{
    using namespace Geoclue;
    // Built on first use and kept for the life of the process, so the pointers findDefault()
    // returns into it stay valid. Each row gives the input signature answerByDefault() insists on
    // and the handler that produces the reply values.
    static const QVector<DefaultReply> replies{
        {masterInterface, QLatin1String(GeoclueNames::CreateMember), QString(), &StandInService::create},
        {masterClientInterface, QLatin1String(GeoclueNames::SetRequirementsMember), QStringLiteral("iibi"),
         &StandInService::nothing},
        {masterClientInterface, QLatin1String(GeoclueNames::PositionStartMember), QString(),
         &StandInService::positionStart},
        {masterClientInterface, QStringLiteral("AddressStart"), QString(), &StandInService::nothing},
        {masterClientInterface, QStringLiteral("GetPositionProvider"), QString(),
         &StandInService::provider},
        {masterClientInterface, QStringLiteral("GetAddressProvider"), QString(),
         &StandInService::provider},
        {geoclueInterface, QLatin1String(GeoclueNames::AddReferenceMember), QString(),
         &StandInService::addReference},
        {geoclueInterface, QLatin1String(GeoclueNames::RemoveReferenceMember), QString(),
         &StandInService::removeReference},
        {geoclueInterface, QStringLiteral("GetProviderInfo"), QString(),
         &StandInService::providerInfo},
        {geoclueInterface, QLatin1String(GeoclueNames::GetStatusMember), QString(), &StandInService::status},
        {geoclueInterface, QLatin1String(GeoclueNames::SetOptionsMember), QStringLiteral("a{sv}"),
         &StandInService::nothing},
        {positionInterface, QLatin1String(GeoclueNames::GetPositionMember), QString(), &StandInService::position},
        {velocityInterface, QLatin1String(GeoclueNames::GetVelocityMember), QString(), &StandInService::velocity},
        {satelliteInterface, QLatin1String(GeoclueNames::GetSatelliteMember), QString(),
         &StandInService::satellite},
        {satelliteInterface, QStringLiteral("GetLastSatellite"), QString(),
         &StandInService::satellite},
    };
    return replies;
}

// A call without an interface is matched by its member alone, as D-Bus allows.
const StandInService::DefaultReply *StandInService::findDefault(const QDBusMessage &call)
{
    for (const DefaultReply &entry : defaultReplies()) {
        if (entry.member == call.member()
            && (call.interface().isEmpty() || entry.interface == call.interface()))
            return &entry;
    }
    return nullptr;
}

// Left to Qt, which wraps the interfaces StandInObject describes into the node.
bool StandInService::isIntrospection(const QDBusMessage &call)
{
    return call.member() == QLatin1String("Introspect")
        && (call.interface().isEmpty()
            || call.interface() == QLatin1String("org.freedesktop.DBus.Introspectable"));
}

QStringList StandInService::defaultServices()
{
    return {Geoclue::masterService, Geoclue::providerService};
}

// Moves no bus name by itself: the new name is used when takeNames() or reset() next asks
// wantedNames(). It also discards a provider set through setProvider().
void StandInService::setProviderNaming(ProviderNaming naming)
{
    m_providerNaming = naming;
    m_provider = personalityProvider();
}

// The provider's name is its personality's.
QStringList StandInService::wantedNames() const
{
    // In m_names the documented provider service acts as a placeholder. A list of master and
    // provider becomes master and, say, X when the personality's service is X. If the provider was
    // not asked for, the list is returned as it is.
    QStringList names = m_names;
    const int provider = names.indexOf(Geoclue::providerService);
    if (provider >= 0)
        names[provider] = personalityProvider().service;
    return names;
}

// A provider that speaks otherwise is another process under another name:
// the old name goes first. One that is off the bus comes back with Reset.
bool StandInService::moveProvider(const QString &from, QString *error)
{
    const QString to = personalityProvider().service;
    if (from == to || !m_names.contains(Geoclue::providerService) || !m_endpoints.contains(from))
        return true;
    removeService(from, nullptr);
    // The new name may already be one of ours, taken through addService(); then there is nothing
    // left to do and the move counts as done.
    return m_endpoints.contains(to) || addService(to, error);
}

// The default handler does not run for a call with a rule, so a ruled AddReference records no
// reference and a ruled Create adds no client.
void StandInService::answerByRule(const QDBusMessage &call, const QDBusConnection &connection,
                                  const ReplyRule &rule)
{
    switch (rule.mode) {
    case ReplyRule::Values:
        reply(connection, call, call.createReply(rule.values));
        break;
    case ReplyRule::Error:
        reply(connection, call, call.createErrorReply(rule.errorName, rule.errorMessage));
        break;
    case ReplyRule::None:
        hold(call);
        break;
    }
}

void StandInService::answer(const QDBusMessage &call, const QDBusConnection &connection,
                            const QString &service, const std::optional<ReplyRule> &rule)
{
    if (rule)
        answerByRule(call, connection, *rule);
    else
        answerByDefault(call, connection, service);
}

// A method that is unknown, or that the personality pretends not to know, is refused before its
// signature is looked at, so a wrong signature does not reveal that the method exists.
void StandInService::answerByDefault(const QDBusMessage &call, const QDBusConnection &connection,
                                     const QString &service)
{
    const DefaultReply *entry = findDefault(call);
    if (!entry || isUnknownToPersonality(*entry)) {
        reply(connection, call,
              call.createErrorReply(QDBusError::UnknownMethod,
                                    QStringLiteral("No method %1.%2 at %3 in the stand-in")
                                        .arg(call.interface(), call.member(), call.path())));
    } else if (call.signature() != entry->inputSignature) {
        // Signatures must match exactly. AddressStart called with one string is answered with:
        // AddressStart takes "", not "s".
        reply(connection, call,
              call.createErrorReply(QDBusError::InvalidArgs,
                                    QStringLiteral("%1 takes \"%2\", not \"%3\"")
                                        .arg(call.member(), entry->inputSignature,
                                             call.signature())));
    } else {
        // The handler runs before it is decided whether the answer is held, which is what gives a
        // held call its effect. The values are thrown away in that case.
        const QVariantList values = (this->*entry->handler)(call, service);
        if (holdsAnswer(*entry, service))
            hold(call);
        else
            reply(connection, call, call.createReply(values));
    }
}

// Comparing handlers instead of member names covers GetSatellite and GetLastSatellite together,
// since both rows share one.
bool StandInService::isUnknownToPersonality(const DefaultReply &entry) const
{
    return entry.handler == &StandInService::satellite
        && m_satelliteRequest == Personality::SatelliteRequest::UnknownMethod;
}

// A call held still has its effect: a reference never answered counts.
bool StandInService::holdsAnswer(const DefaultReply &entry, const QString &service) const
{
    // The master is exempt: references on its client objects are answered even when the
    // personality holds those on the provider.
    if (entry.handler == &StandInService::addReference)
        return service != Geoclue::masterService
            && m_personality.referenceAnswer() == Personality::ReferenceAnswer::Held;
    if (entry.handler == &StandInService::satellite)
        return m_satelliteRequest == Personality::SatelliteRequest::Held;
    return false;
}

// Keeps the call without answering it. m_held is emptied by reset(), which sends no reply either,
// so the caller waits until its own timeout or until the connection closes.
void StandInService::hold(const QDBusMessage &call)
{
    call.setDelayedReply(true);
    m_held.append(call);
}

QVariantList StandInService::create(const QDBusMessage &, const QString &)
{
    // The count of clients so far is the index: the first gets clientPath(0), the second
    // clientPath(1). m_clients only grows until reset() empties it, so no index repeats in
    // between.
    const QString path = Geoclue::clientPath(m_clients.size());
    m_clients.append(path);
    // Wrapped as QDBusObjectPath so the reply goes out with D-Bus type o; a plain QString would go
    // out as s.
    return {QVariant::fromValue(QDBusObjectPath(path))};
}

QVariantList StandInService::nothing(const QDBusMessage &, const QString &)
{
    return {};
}

// Reports start a period after the first reference, so that a client sees
// the same timing every time.
QVariantList StandInService::addReference(const QDBusMessage &call, const QString &service)
{
    // Taken before the reference is added, to recognise the step from no reporting provider to the
    // first. With a 1000 ms period already 700 ms old, the first report would otherwise come after
    // 300 ms; a second reference leaves the timers alone.
    const bool silent = reportingProviders().isEmpty();
    // call.service() is the caller's unique bus name here, so references are counted per client
    // connection.
    m_providers->addReference(service, call.path(), call.service());
    if (silent && !reportingProviders().isEmpty()) {
        for (QTimer *timer : {&m_positionReports, &m_satelliteReports}) {
            // A stopped timer is a report switched off by setPeriodicReports(); start() would
            // switch it on again with whatever interval it last had.
            if (timer->isActive())
                timer->start();
        }
    }
    return {};
}

// The timers keep running after the last reference goes. Their ticks then find no reporting
// provider, and the next first reference restarts them.
QVariantList StandInService::removeReference(const QDBusMessage &call, const QString &service)
{
    m_providers->removeReference(service, call.path(), call.service());
    return {};
}

// The empty announcement goes out before the reply, as a real master's does:
// a client can see it before PositionStart has returned.
QVariantList StandInService::positionStart(const QDBusMessage &call, const QString &service)
{
    const QDBusConnection connection = connectionOf(service);
    if (m_emptyFirst)
        sendProviderChanged(connection, call.path(), ProviderInfo());
    // Zero announces inside the call, so this signal too precedes the reply. A negative delay
    // announces nothing, which leaves the moment to announce().
    if (m_announceDelayMs == 0)
        sendAnnouncement(connection, call.path(), m_provider);
    else if (m_announceDelayMs > 0)
        scheduleAnnouncement(service, call.path());
    return {};
}

QVariantList StandInService::provider(const QDBusMessage &, const QString &)
{
    return {m_provider.name, m_provider.description, m_provider.service, m_provider.path};
}

QVariantList StandInService::providerInfo(const QDBusMessage &, const QString &)
{
    return {m_provider.name, m_provider.description};
}

QVariantList StandInService::status(const QDBusMessage &, const QString &service)
{
    // A forced status wins over the fix. Otherwise the answer depends on the service asked, which
    // reports acquiring until it has its fix.
    if (m_status)
        return {*m_status};
    return {int(m_providers->hasFix(service) ? Geoclue::defaultStatus : Geoclue::acquiringStatus)};
}

// Serves both GetPosition and the periodic reports, so the two agree apart from the timestamp. The
// personality shapes the empty report as well as the real one.
QVariantList StandInService::position(const QDBusMessage &, const QString &service)
{
    if (!m_providers->hasFix(service))
        return m_personality.position(noPosition());
    return m_personality.position(m_positionReport ? *m_positionReport : Geoclue::defaultPosition());
}

QVariantList StandInService::velocity(const QDBusMessage &, const QString &service)
{
    if (!m_providers->hasFix(service))
        return m_personality.velocity(noVelocity());
    return m_personality.velocity(m_velocityReport ? *m_velocityReport : Geoclue::defaultVelocity());
}

QVariantList StandInService::satellite(const QDBusMessage &, const QString &)
{
    return m_personality.satelliteReply(documentedSatellites(), m_satelliteRequest);
}

QVariantList StandInService::documentedSatellites() const
{
    return m_satelliteReport ? *m_satelliteReport : Geoclue::defaultSatellite();
}

// The provider is the one configured when PositionStart came, as the master decided then.
void StandInService::scheduleAnnouncement(const QString &service, const QString &clientPath)
{
    // Checks for the service but not for the same connection, unlike a delayed reply: a signal
    // belongs to no particular call, so it may go out on the new connection of a name that was
    // taken again.
    QTimer::singleShot(m_announceDelayMs, Qt::PreciseTimer, this,
                       [this, epoch = m_epoch, service, clientPath, provider = m_provider] {
                           if (epoch == m_epoch && m_endpoints.contains(service))
                               sendAnnouncement(connectionOf(service), clientPath, provider);
                       });
}

// Every announcement but the empty one inside PositionStart: the real master
// forwards a junk report when a provider (re)starts or is switched.
void StandInService::sendAnnouncement(const QDBusConnection &connection, const QString &clientPath,
                                      const ProviderInfo &provider)
{
    sendProviderChanged(connection, clientPath, provider);
    if (m_junkPosition)
        sendSignal(connection, clientPath, Geoclue::positionInterface,
                   QLatin1String(GeoclueNames::PositionChangedMember), junkPosition());
}

// release: give the name up first, as a process shutting down cleanly does.
void StandInService::closeService(const QString &name, bool release)
{
    // Removing the entry first makes the service unknown to the other methods at once, and delayed
    // replies still waiting for it no longer find their connection name.
    const Endpoint endpoint = m_endpoints.take(name);
    {
        // The braces end this copy before disconnectFromBus() below. If it lived on, the socket
        // would stay open, and after killService() the bus would still show an owner until the
        // deadline passed.
        QDBusConnection connection(endpoint.connectionName);
        connection.unregisterObject(QStringLiteral("/"));
        // Released before the connection goes, so the name has no owner by
        // the time our caller hears back.
        if (release)
            connection.interface()->unregisterService(name);
    }
    // Closes the connection only because no QDBusConnection copy of it is left.
    QDBusConnection::disconnectFromBus(endpoint.connectionName);
    // Deletion waits for the event loop, so the object survives if this is reached while one of
    // its own calls is being handled.
    endpoint.object->deleteLater();
    m_providers->forget(name);
}

// A GPS provider says it is available once it has its fix.
void StandInService::providerFixed(const QString &service, const QString &path)
{
    // Clears a forced status so that a later GetStatus agrees with the signal sent below.
    m_status.reset();
    // The fix can arrive after the service has left the bus, when there is no connection to send
    // on.
    if (m_endpoints.contains(service))
        sendSignal(connectionOf(service), path, Geoclue::geoclueInterface,
                   QLatin1String(GeoclueNames::StatusChangedMember), {int(Geoclue::defaultStatus)});
}

// The position and the velocity of one fix share its timestamp; which of
// them go out, and in which order, is the personality's way.
void StandInService::sendPositionReports()
{
    // A placeholder argument: position() and velocity() have the handler signature but do not read
    // the message.
    const QDBusMessage none;
    for (const auto &[service, path] : reportingProviders()) {
        const int timestamp = m_providers->nextTimestamp(service);
        // this-> is needed because the new local is already in scope within its own initialiser
        // and hides the method of the same name. The same holds for velocity below.
        const QVariantList position = stamped(this->position(none, service), timestamp);
        const QVariantList velocity = stamped(this->velocity(none, service), timestamp);
        const QDBusConnection connection = connectionOf(service);
        // The cadence keeps state between ticks, keyed by service and path. A space occurs in
        // neither, so two objects cannot share a key. The timestamp is widened before multiplying:
        // 1700000000 times 1000 does not fit in a 32-bit int.
        const QVector<FixCadence::Report> reports = m_periodicCadence.reportsOf(
            m_personality.periodicCadence(), service + QLatin1Char(' ') + path, position, velocity,
            qint64(timestamp) * 1000);
        for (const FixCadence::Report report : reports)
            sendReport(connection, path, report,
                       report == FixCadence::Report::Position ? position : velocity);
    }
}

void StandInService::sendReport(const QDBusConnection &connection, const QString &path,
                                FixCadence::Report report, const QVariantList &values)
{
    if (report == FixCadence::Report::Position)
        sendSignal(connection, path, Geoclue::positionInterface,
                   QLatin1String(GeoclueNames::PositionChangedMember), values);
    else
        sendSignal(connection, path, Geoclue::velocityInterface,
                   QLatin1String(GeoclueNames::VelocityChangedMember), values);
}

void StandInService::sendSatelliteReports()
{
    // The timer goes on running for a personality that sends no satellites, so a later switch to
    // one that does resumes the reports without another setPeriodicReports().
    if (!m_personality.sendsSatellites())
        return;
    const QVariantList satellites = m_personality.satellites(documentedSatellites());
    for (const auto &[service, path] : reportingProviders())
        sendSignal(connectionOf(service), path, Geoclue::satelliteInterface,
                   QLatin1String(GeoclueNames::SatelliteChangedMember), satellites);
}

// Every object that holds a reference, or the provider's own path when none does.
QVector<QPair<QString, QString>> StandInService::statusObjects() const
{
    QVector<QPair<QString, QString>> objects = reportingProviders();
    // Uses the personality's provider and not m_provider, which setProvider() may have pointed at
    // a service that is not ours. If that provider is off the bus too, the list stays empty.
    const ProviderInfo provider = personalityProvider();
    if (objects.isEmpty() && m_endpoints.contains(provider.service))
        objects.append({provider.service, provider.path});
    return objects;
}

// Providers report while someone holds a reference on them; the master's
// clients are referenced too, but report nothing of their own.
QVector<QPair<QString, QString>> StandInService::reportingProviders() const
{
    QVector<QPair<QString, QString>> result;
    for (const auto &object : m_providers->referenced()) {
        // The check against m_endpoints lets callers pass each service straight to connectionOf().
        // From a referenced master client and a referenced provider on the bus, only the provider
        // remains.
        if (object.first != Geoclue::masterService && m_endpoints.contains(object.first))
            result.append(object);
    }
    return result;
}

// Cleans up nothing on failure: addService() closes the connection and deletes the object.
bool StandInService::takeName(const QString &connectionName, const QString &name,
                              StandInObject *object, QString *error)
{
    QDBusConnection connection =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    if (!connection.isConnected())
        return fail(error, connection.lastError().message());
    // The object comes first so that no call to the fresh name is missed.
    connection.registerVirtualObject(QStringLiteral("/"), object, QDBusConnection::SubPath);
    // Without queueing the bus decides at once; a queued request could make us owner later, after
    // failure was reported. Disallowing replacement keeps another process from taking the name
    // while we hold it.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> registered =
        connection.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                QDBusConnectionInterface::DontAllowReplacement);
    // An invalid reply means the request itself failed; a valid one other than ServiceRegistered
    // means the bus answered and we do not own the name.
    if (!registered.isValid())
        return fail(error, QStringLiteral("cannot take %1: %2").arg(name, registered.error().message()));
    if (registered.value() != QDBusConnectionInterface::ServiceRegistered)
        return fail(error, QStringLiteral("%1 is taken").arg(name));
    return true;
}

// Shared by the constructor and reset(), so both start from the same defaults. The personality is
// set before the provider and the satellite answer, which are derived from it.
void StandInService::restoreBehaviour()
{
    m_rules.clear();
    m_replyDelays.clear();
    m_personality = Personality::documented();
    m_provider = personalityProvider();
    m_satelliteRequest = m_personality.satelliteRequest();
    m_status.reset();
    m_periodicCadence.reset();
    m_emptyFirst = true;
    // With these defaults a PositionStart yields the empty announcement, then its reply, and the
    // real provider about 20 ms later.
    m_announceDelayMs = 20;
    m_junkPosition = false;
    m_positionReports.stop();
    m_satelliteReports.stop();
}

// Every connection gets a name never used before: Qt hands out an existing
// connection for a name it still knows.
QString StandInService::nextConnectionName(const QString &purpose)
{
    // The counter alone makes the name unique; the purpose is there for reading. The first call
    // gives geoclue-standin-1-anonymous.
    return QStringLiteral("geoclue-standin-%1-%2").arg(++m_connectionCount).arg(purpose);
}

// An unknown service yields a connection that is not connected, so callers check m_endpoints first
// or pass a service that has just been called.
QDBusConnection StandInService::connectionOf(const QString &service) const
{
    return QDBusConnection(m_endpoints.value(service).connectionName);
}
