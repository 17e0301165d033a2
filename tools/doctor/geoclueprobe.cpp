// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geoclueprobe.h"

#include "geocluedialect.h"
#include "geocluenames.h"
#include "providerfile.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>

using namespace GeoclueNames;

namespace {

// Asks a running Geoclue master over the session bus which position provider it picks, and writes
// values, lines and faults to a DoctorReport. The steps build on one another: checkBus() proves
// the connection, checkMaster() creates a client and takes a reference on it, and checkProviders()
// uses that client's path and the master's owner name to start positioning and to describe the
// provider files and the pick. The pick reaches m_named through providerChanged(), whether it came
// as a direct answer or as a later signal. release() gives the reference back, at the latest from
// the destructor. Calls block until a reply or a timeout, and the event loop runs just while
// checkProviders() waits for a name.
const char BusService[] = "org.freedesktop.DBus";
const char BusPath[] = "/org/freedesktop/DBus";
const char BusInterface[] = "org.freedesktop.DBus";
const char GetProviderInfoMember[] = "GetProviderInfo";
const char GetPositionProviderMember[] = "GetPositionProvider";
const char ProvidersVariable[] = "GEOCLUE_PROVIDERS_DIR";
// In milliseconds, so 25 seconds. Create is given its own limit because its answer may have to
// wait for the bus to start the master first.
const int CreateTimeoutMs = 25000;

QString masterService() { return QLatin1String(MasterService); }

// A service outside the prefix comes back whole, so an unusual provider shows under its full bus
// name.
QString shortService(const QString &service)
{
    const QString prefix = QLatin1String(ProviderServicePrefix);
    return service.startsWith(prefix) ? service.mid(prefix.size()) : service;
}

// A value outside the four known ones is still shown by its number: 9 gives "status 9".
QString statusName(int status)
{
    switch (status) {
    case ErrorStatus: return QStringLiteral("error");
    case UnavailableStatus: return QStringLiteral("unavailable");
    case AcquiringStatus: return QStringLiteral("acquiring");
    case AvailableStatus: return QStringLiteral("available");
    }
    return QStringLiteral("status %1").arg(status);
}

// D-Bus errors always carry a name but not always a text, so the name stands in when the message
// is empty.
QString errorText(const QDBusMessage &reply)
{
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

} // namespace

// sessionBus() returns the connection shared by the whole process and does not report failure
// here; checkBus() looks at whether it is connected.
GeoclueProbe::GeoclueProbe(DoctorReport *report, QObject *parent)
    : QObject(parent)
    , m_report(report)
    , m_bus(QDBusConnection::sessionBus())
{
}

// Covers the runs that ended early: whichever check failed, a reference that was taken is given
// back here.
GeoclueProbe::~GeoclueProbe()
{
    release();
}

QString GeoclueProbe::levelName(int level)
{
    // Indexed by the level itself, so the order must follow the accuracy values and
    // DetailedAccuracy may not exceed 6, the last index. Level 3 gives "locality"; a level out of
    // range, such as -1, is printed as the number.
    static const char *const names[] = {"none", "country", "region", "locality", "postalcode", "street",
                                        "detailed"};
    return level >= 0 && level <= DetailedAccuracy ? QLatin1String(names[level]) : QString::number(level);
}

QString GeoclueProbe::resourcesName(int resources)
{
    // Compared as a whole before the single bits, because a full set would otherwise be listed as
    // "network,cell,gps".
    if (resources == AllResources)
        return QStringLiteral("all");
    QStringList names;
    if (resources & NetworkResource)
        names.append(QStringLiteral("network"));
    if (resources & CellResource)
        names.append(QStringLiteral("cell"));
    if (resources & GpsResource)
        names.append(QStringLiteral("gps"));
    // With none of the three bits set the plain number is shown, so 0 gives "0" and not an empty
    // text. Other bits go unmentioned once one of the three is set.
    return names.isEmpty() ? QString::number(resources) : names.join(QLatin1Char(','));
}

// Blocks for the reply without running an event loop. Failures and timeouts come back as a message
// too, of a type other than ReplyMessage, so callers test the type before they read arguments.
QDBusMessage GeoclueProbe::call(const QString &service, const QString &path, const char *interface,
                                const char *member, const QVariantList &arguments, bool autoStart,
                                int timeoutMs)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, QLatin1String(interface),
                                                          QLatin1String(member));
    message.setArguments(arguments);
    message.setAutoStartService(autoStart);
    return m_bus.call(message, QDBus::Block, timeoutMs);
}

// An error reply counts as no owner. value(0) gives an invalid variant when the reply has no
// arguments, and that turns into false.
bool GeoclueProbe::hasOwner(const QString &service)
{
    const QDBusMessage reply = call(QLatin1String(BusService), QLatin1String(BusPath), BusInterface,
                                    "NameHasOwner", {service});
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

// Tells whether the bus has a service file for the name, not whether the start would succeed. A
// failed call counts as not activatable.
bool GeoclueProbe::isActivatable(const QString &service)
{
    const QDBusMessage reply = call(QLatin1String(BusService), QLatin1String(BusPath), BusInterface,
                                    "ListActivatableNames");
    return reply.type() == QDBusMessage::ReplyMessage
        && reply.arguments().value(0).toStringList().contains(service);
}

bool GeoclueProbe::checkBus()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    m_report->setValue(DoctorReport::Bus, QStringLiteral("address"), address);
    m_report->setValue(DoctorReport::Bus, QStringLiteral("connected"), m_bus.isConnected());
    // The connection decides, not the variable: an empty address is no fault as long as the bus is
    // connected. It just chooses the wording once the connection has failed.
    if (!m_bus.isConnected()) {
        m_report->addFault(DoctorReport::Bus, DoctorReport::NoSessionBus,
                           address.isEmpty()
                               ? QStringLiteral("DBUS_SESSION_BUS_ADDRESS is not set: no session bus")
                               : QStringLiteral("cannot connect to %1: %2").arg(address, m_bus.lastError().message()));
        return false;
    }
    m_report->setValue(DoctorReport::Bus, QStringLiteral("uniqueName"), m_bus.baseService());
    m_report->addLine(DoctorReport::Bus, QStringLiteral("session bus %1, connected as %2")
                                             .arg(address, m_bus.baseService()));
    return true;
}

bool GeoclueProbe::checkMaster()
{
    // Asked before Create, which starts a master that is not running. Afterwards the name would
    // have an owner in both cases and the report could not tell them apart.
    const bool running = hasOwner(masterService());
    const bool activatable = isActivatable(masterService());
    m_report->setValue(DoctorReport::Master, QStringLiteral("running"), running);
    m_report->setValue(DoctorReport::Master, QStringLiteral("activatable"), activatable);
    if (!running && !activatable) {
        m_report->addFault(DoctorReport::Master, DoctorReport::NoMaster,
                           QStringLiteral("%1 has no owner and the bus cannot start it").arg(masterService()));
        return false;
    }

    // The time includes the master's start when the bus has to launch it, so a high createMs
    // beside "started by Create" is not the master's answering time alone.
    QElapsedTimer took;
    took.start();
    const QDBusMessage created = call(masterService(), QLatin1String(MasterPath), MasterInterface,
                                      CreateMember, {}, true, CreateTimeoutMs);
    const qint64 createMs = took.elapsed();
    const QString how = running ? QStringLiteral("running") : QStringLiteral("activatable, started by Create");
    if (created.type() != QDBusMessage::ReplyMessage) {
        m_report->addLine(DoctorReport::Master, how);
        m_report->addFault(DoctorReport::Master, DoctorReport::NoMaster,
                           QStringLiteral("Create failed after %1 ms: %2").arg(createMs).arg(errorText(created)));
        return false;
    }
    m_clientPath = qvariant_cast<QDBusObjectPath>(created.arguments().value(0)).path();
    // The unique name of the process that made the client. Later client calls go to it and not to
    // the well-known name, so after a restart of the master they fail instead of reaching a new
    // process that does not know this client path.
    m_masterOwner = m_bus.interface()->serviceOwner(masterService()).value();
    // The reference first: a client without one stays in the master for good.
    const QDBusMessage referenced = call(m_masterOwner, m_clientPath, GeoclueInterface, AddReferenceMember);
    // Remembers that there is something to give back: release() does nothing while this is false,
    // so a refused AddReference is not followed by a RemoveReference.
    m_referenced = referenced.type() == QDBusMessage::ReplyMessage;

    m_report->setValue(DoctorReport::Master, QStringLiteral("owner"), m_masterOwner);
    m_report->setValue(DoctorReport::Master, QStringLiteral("createMs"), createMs);
    m_report->setValue(DoctorReport::Master, QStringLiteral("client"), m_clientPath);
    m_report->addLine(DoctorReport::Master, QStringLiteral("%1 (%2); Create answered in %3 ms: %4")
                                                .arg(how, m_masterOwner).arg(createMs).arg(m_clientPath));
    if (!m_referenced) {
        m_report->addFault(DoctorReport::Master, DoctorReport::NoMaster,
                           QStringLiteral("AddReference on the client failed: %1").arg(errorText(referenced)));
        return false;
    }
    return true;
}

// A variable of the running master's own environment, and its program.
QString GeoclueProbe::masterEnvironment(const QString &variable, QString *executable)
{
    // The process id leads to /proc, where both the program and its environment are found. On a
    // failed reply *executable stays as the caller set it.
    const QDBusMessage reply = call(QLatin1String(BusService), QLatin1String(BusPath), BusInterface,
                                    "GetConnectionUnixProcessID", {masterService()});
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QString();
    const QString process = QStringLiteral("/proc/%1/").arg(reply.arguments().value(0).toUInt());
    *executable = QFileInfo(process + QLatin1String("exe")).symLinkTarget();
    // The program's path is filled in before this, so a caller can still use it when the
    // environment cannot be read.
    QFile environ(process + QLatin1String("environ"));
    if (!environ.open(QIODevice::ReadOnly))
        return QString();
    // The equals sign is part of the prefix so that a longer variable name with the same beginning
    // does not match. Entries in environ are separated by NUL bytes; for X=/a the part after the
    // prefix, "/a", is returned.
    const QByteArray prefix = variable.toLatin1() + '=';
    for (const QByteArray &entry : environ.readAll().split('\0')) {
        if (entry.startsWith(prefix))
            return QString::fromLocal8Bit(entry.mid(prefix.size()));
    }
    return QString();
}

// Where the master reads its .provider files: where it is told to, or where
// Geoclue installs them beside its program, $prefix/share/geoclue-providers.
QString GeoclueProbe::providersFolder(QString *origin)
{
    // This tool's own variable wins even over the one the running master was started with. An
    // empty value counts as unset, here and for the master's.
    const QString own = qEnvironmentVariable(ProvidersVariable);
    if (!own.isEmpty()) {
        *origin = QLatin1String(ProvidersVariable);
        return own;
    }
    QString executable;
    const QString masters = masterEnvironment(QLatin1String(ProvidersVariable), &executable);
    if (!masters.isEmpty()) {
        *origin = QStringLiteral("the master's %1").arg(QLatin1String(ProvidersVariable));
        return masters;
    }
    // With /usr/libexec/geoclue-master the path becomes /usr/libexec/../share/geoclue-providers,
    // which cleanPath() shortens to /usr/share/geoclue-providers. An executable that stayed empty
    // or has another file name falls through to the default.
    if (QFileInfo(executable).fileName() == QLatin1String("geoclue-master")) {
        *origin = QStringLiteral("beside %1").arg(executable);
        return QDir::cleanPath(QFileInfo(executable).absolutePath() + QLatin1String("/../share/geoclue-providers"));
    }
    *origin = QStringLiteral("Geoclue's default");
    return QStringLiteral("/usr/share/geoclue-providers");
}

// "geoclue-gpsd3.provider: GPSd3 Provider, Gpsd3, Position Velocity
// Satellite, RequiresGPS; activatable"
QJsonObject GeoclueProbe::reportFile(const ProviderFile &file)
{
    QJsonObject values{{QStringLiteral("file"), file.fileName},
                       {QStringLiteral("name"), file.name},
                       {QStringLiteral("service"), file.service},
                       {QStringLiteral("path"), file.path},
                       {QStringLiteral("interfaces"), QJsonArray::fromStringList(file.interfaces)},
                       {QStringLiteral("requires"), QJsonArray::fromStringList(file.requirements)},
                       {QStringLiteral("accuracy"), file.accuracy}};
    // The cases go from strongest to weakest: a running provider is asked for its status, and one
    // that is merely activatable is not asked. The "status" value is therefore present for running
    // providers alone.
    QString state;
    if (!file.readable) {
        state = QStringLiteral("no Service: the master skips it");
    } else if (hasOwner(file.service)) {
        int status = -1;
        const QString info = askStatus(file.service, file.path, &status);
        state = QStringLiteral("running") + (info.isEmpty() ? QString() : QStringLiteral(", ") + info);
        values.insert(QStringLiteral("status"), status);
    } else if (isActivatable(file.service)) {
        state = QStringLiteral("activatable");
    } else {
        state = QStringLiteral("cannot be started");
    }
    values.insert(QStringLiteral("state"), state);
    // The six texts go into one arg() call, which replaces all places in a single pass. With
    // chained calls a "%1" inside a provider's name would be taken for a place to fill.
    m_report->addLine(DoctorReport::Providers,
                      QStringLiteral("  %1: %2, %3, %4, %5; %6")
                          .arg(file.fileName, file.name, shortService(file.service),
                               file.interfaces.join(QLatin1Char(' ')),
                               file.requirements.isEmpty() ? QStringLiteral("no requirements")
                                                       : file.requirements.join(QLatin1Char(' ')),
                               state));
    return values;
}

// "Gpsd3 provider, available", or what went wrong, from a provider that
// runs; the status -1 when it gave none.
QString GeoclueProbe::askStatus(const QString &service, const QString &path, int *status)
{
    // The two questions are independent: when one fails, its error text takes its place and the
    // other answer is still shown. The text may thus read "GetProviderInfo: ..., available".
    // reportNamed() searches for that "GetProviderInfo:" prefix, so the wording here and there
    // must change together.
    const QDBusMessage info = call(service, path, GeoclueInterface, GetProviderInfoMember);
    const QDBusMessage state = call(service, path, GeoclueInterface, GetStatusMember);
    QStringList parts;
    if (info.type() == QDBusMessage::ReplyMessage)
        parts.append(QStringLiteral("\"%1\"").arg(info.arguments().value(1).toString()));
    else
        parts.append(QStringLiteral("GetProviderInfo: %1").arg(errorText(info)));
    if (state.type() == QDBusMessage::ReplyMessage) {
        *status = state.arguments().value(0).toInt();
        parts.append(statusName(*status));
    } else {
        *status = -1;
        parts.append(QStringLiteral("GetStatus: %1").arg(errorText(state)));
    }
    return parts.join(QStringLiteral(", "));
}

// Needs the owner and client path that checkMaster() stored, so it is to be called after that
// returned true. waitMs limits the wait for a name, not the whole check, since the blocking calls
// have their own timeouts.
void GeoclueProbe::checkProviders(const Requirements &requirements, int waitMs)
{
    QString origin;
    const QString folder = providersFolder(&origin);
    const QList<ProviderFile> files = ProviderFile::readFolder(folder);
    m_report->setValue(DoctorReport::Providers, QStringLiteral("folder"), folder);
    m_report->addLine(DoctorReport::Providers,
                      QStringLiteral("%1 (%2): %3")
                          .arg(folder, origin,
                               !QFileInfo(folder).isDir() ? QStringLiteral("no such folder")
                               : files.isEmpty()          ? QStringLiteral("no .provider file")
                                                          : QStringLiteral("%1 .provider file(s)").arg(files.size())));
    // The files once the master has started what it picked: a provider it
    // started shows as running, with its answers.
    const bool started = startPositioning(requirements);
    // A name that came as the direct answer was signalled before the loop was connected, so
    // m_named is tested first; waiting then would last the full waitMs for nothing.
    if (started && m_named.service.isEmpty()) {
        QEventLoop loop;
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        // Bus signals are delivered through the event loop, so an announcement that arrived during
        // the blocking calls is handled once exec() runs and is not missed. Whichever comes first,
        // the name or the timer, ends the wait.
        connect(this, &GeoclueProbe::providerNamed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QJsonArray reported;
    for (const ProviderFile &file : files)
        reported.append(reportFile(file));
    // The files are reported even when the start was refused. reportNamed() is then left out,
    // because startPositioning() has already added the fault.
    m_report->setValue(DoctorReport::Providers, QStringLiteral("files"), reported);
    if (started)
        reportNamed(requirements, files);
}

// The client's requirements and its start, the master's answer of the
// provider it picked; its announcement, which may come later, as well.
bool GeoclueProbe::startPositioning(const Requirements &requirements)
{
    // Subscribed before the start, so that an announcement made right after it is not lost. The
    // owner and path limit it to this client's signals. The slot is matched by its text, so the
    // four QString parameters must agree with providerChanged().
    m_bus.connect(m_masterOwner, m_clientPath, QLatin1String(MasterClientInterface),
                  QLatin1String(PositionProviderChangedMember), this,
                  SLOT(providerChanged(QString, QString, QString, QString)));
    // The message signature is built from the types in this list, so their order and types must
    // stay as SetRequirements expects them.
    const QVariantList wanted{requirements.level, 0, true, requirements.resources};
    const QDBusMessage set = call(m_masterOwner, m_clientPath, MasterClientInterface, SetRequirementsMember, wanted);
    // Positioning is not started when the requirements were refused. The failed reply is carried
    // over instead, so the one test below covers both calls and shows the error of the one that
    // failed.
    const QDBusMessage started = set.type() == QDBusMessage::ReplyMessage
        ? call(m_masterOwner, m_clientPath, MasterClientInterface, PositionStartMember)
        : set;
    if (started.type() != QDBusMessage::ReplyMessage) {
        m_report->addFault(DoctorReport::Providers, DoctorReport::NoProviderNamed,
                           QStringLiteral("the master refused the requirements: %1").arg(errorText(started)));
        return false;
    }
    const QDBusMessage named = call(m_masterOwner, m_clientPath, MasterClientInterface, GetPositionProviderMember);
    const QVariantList values = named.arguments();
    // The size is checked because the values are indexed directly. The answer takes the same way
    // as the signal, so an empty service, meaning no pick yet, is dropped there and the wait goes
    // on.
    if (named.type() == QDBusMessage::ReplyMessage && values.size() == 4)
        providerChanged(values[0].toString(), values[1].toString(), values[2].toString(), values[3].toString());
    return true;
}

void GeoclueProbe::providerChanged(const QString &name, const QString &description, const QString &service,
                                   const QString &path)
{
    // The first provider with a service name stays for the life of the probe. The direct answer
    // and the signal may both bring it, and a later change would otherwise replace it while the
    // report is being written.
    if (service.isEmpty() || !m_named.service.isEmpty())
        return;
    m_named = {name, description, service, path};
    emit providerNamed();
}

void GeoclueProbe::reportNamed(const Requirements &requirements, const QList<ProviderFile> &files)
{
    const QString wanted = QStringLiteral("level %1, resources %2")
                               .arg(levelName(requirements.level), resourcesName(requirements.resources));
    m_report->setValue(DoctorReport::Providers, QStringLiteral("requirements"),
                       QJsonObject{{QStringLiteral("level"), requirements.level},
                                   {QStringLiteral("resources"), requirements.resources}});
    if (m_named.service.isEmpty()) {
        reportNoneNamed(requirements, files);
        return;
    }
    const char *dialect = GeoclueDialect::of(m_named.service, m_named.description).name;
    QJsonObject values{{QStringLiteral("name"), m_named.name},
                       {QStringLiteral("description"), m_named.description},
                       {QStringLiteral("service"), m_named.service},
                       {QStringLiteral("path"), m_named.path},
                       {QStringLiteral("dialect"), QLatin1String(dialect)}};
    QString state;
    // Stays -1 in the report when the provider is not running or gave no status.
    int status = -1;
    if (!hasOwner(m_named.service)) {
        state = QStringLiteral("not running");
        m_report->addFault(DoctorReport::Providers, DoctorReport::ProviderSilent,
                           QStringLiteral("%1 has no owner on the bus: it did not start").arg(m_named.service));
    } else {
        state = askStatus(m_named.service, m_named.path, &status);
        // A missing status shows as -1, but a failed GetProviderInfo shows in the text alone,
        // hence the search. This comes first because a provider that answers just one of the two
        // calls counts as silent, whatever status it gave. Acquiring and available add no fault.
        if (status < 0 || state.contains(QLatin1String("GetProviderInfo:"))) {
            m_report->addFault(DoctorReport::Providers, DoctorReport::ProviderSilent,
                               QStringLiteral("%1 does not answer: %2").arg(m_named.service, state));
        } else if (status == UnavailableStatus) {
            m_report->addFault(DoctorReport::Providers, DoctorReport::LocationSwitchedOff,
                               QStringLiteral("%1 says unavailable: location is switched off").arg(m_named.name));
        } else if (status == ErrorStatus) {
            m_report->addFault(DoctorReport::Providers, DoctorReport::ProviderSilent,
                               QStringLiteral("%1 says error: its source (gpsd, the modem) is gone").arg(m_named.name));
        }
    }
    values.insert(QStringLiteral("status"), status);
    m_report->setValue(DoctorReport::Providers, QStringLiteral("named"), values);
    m_report->addLine(DoctorReport::Providers, QStringLiteral("named for %1: %2 (%3), dialect %4; %5")
                                                   .arg(wanted, shortService(m_named.service), m_named.name,
                                                        QLatin1String(dialect), state));
}

// A real master names a provider only once it reports itself available: one
// that suits but did not start, or fails, is the fault, not the master.
void GeoclueProbe::reportNoneNamed(const Requirements &requirements, const QList<ProviderFile> &files)
{
    const QString wanted = QStringLiteral("level %1, resources %2")
                               .arg(levelName(requirements.level), resourcesName(requirements.resources));
    // suiting holds every file that meets the requirements, failing the reasons for those that do
    // not run or do not answer properly. A provider that runs and says unavailable or acquiring is
    // in the first list alone.
    QStringList suiting;
    QStringList failing;
    for (const ProviderFile &file : files) {
        if (!file.suits(requirements.level, requirements.resources))
            continue;
        suiting.append(shortService(file.service));
        // askStatus() fills this in before the comparisons to its right read it, so the order of
        // that condition matters.
        int status = -1;
        if (!hasOwner(file.service))
            failing.append(QStringLiteral("%1 is not running").arg(shortService(file.service)));
        else if (askStatus(file.service, file.path, &status).isEmpty() || status < 0 || status == ErrorStatus)
            failing.append(QStringLiteral("%1 fails").arg(shortService(file.service)));
    }
    // One failing provider is enough for ProviderSilent, even when others that suit are running.
    // With two suiting files, one not running and one acquiring, the fault names just the first.
    if (!failing.isEmpty()) {
        m_report->addFault(DoctorReport::Providers, DoctorReport::ProviderSilent,
                           QStringLiteral("the master names none for %1: %2 (its source, gpsd or the modem?)")
                               .arg(wanted, failing.join(QStringLiteral(", "))));
        return;
    }
    // Reached when nothing that suits has failed: either no file suits, or those that do are
    // running and answering and the master still picked none.
    m_report->addFault(DoctorReport::Providers, DoctorReport::NoProviderNamed,
                       suiting.isEmpty()
                           ? QStringLiteral("the master names none for %1: no .provider file suits them").arg(wanted)
                           : QStringLiteral("the master names none of %1 for %2").arg(suiting.join(QLatin1Char(' ')), wanted));
}

void GeoclueProbe::release()
{
    if (!m_referenced)
        return;
    // Cleared before the call so that a second release(), such as the destructor's after an
    // explicit one, does not give the same reference back twice. The reply is not looked at.
    m_referenced = false;
    call(m_masterOwner, m_clientPath, GeoclueInterface, RemoveReferenceMember);
}
