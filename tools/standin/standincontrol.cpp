#include "standincontrol.h"

#include "standinservice.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonDocument>
#include <QTimer>

const QString StandInControl::service = QStringLiteral("local.GeoclueStandIn");

namespace {
const QString errorName = QStringLiteral("local.GeoclueStandIn.Error");
}

StandInControl::StandInControl(StandInService *standIn, QObject *parent)
    : QObject(parent)
    , m_standIn(standIn)
{
}

StandInControl::~StandInControl()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

bool StandInControl::publish(QString *error)
{
    m_connectionName = QStringLiteral("geoclue-standin-control");
    QDBusConnection connection =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    connection.registerObject(QStringLiteral("/"), this, QDBusConnection::ExportAllSlots);
    if (!connection.registerService(service)) {
        *error = QStringLiteral("%1 is taken").arg(service);
        return false;
    }
    return true;
}

void StandInControl::Reset()
{
    QString error;
    check(m_standIn->reset(&error), error);
}

QString StandInControl::Calls()
{
    return QString::fromUtf8(QJsonDocument(m_standIn->calls()).toJson(QJsonDocument::Compact));
}

void StandInControl::ClearCalls()
{
    m_standIn->clearCalls();
}

void StandInControl::SetProvider(const QString &name, const QString &description,
                                 const QString &service, const QString &path)
{
    m_standIn->setProvider({name, description, service, path});
}

void StandInControl::SetStartAnnouncements(bool emptyFirst, int delayMs)
{
    m_standIn->setStartAnnouncements(emptyFirst, delayMs);
}

void StandInControl::Announce(const QString &clientPath, const QString &name,
                              const QString &description, const QString &service,
                              const QString &path)
{
    QString error;
    check(m_standIn->announce(clientPath, {name, description, service, path}, &error), error);
}

void StandInControl::SetReply(const QString &member, const QString &mode,
                              const QVariantList &values)
{
    QString error;
    check(m_standIn->setReply(member, mode, values, &error), error);
}

void StandInControl::SetReplyDelay(const QString &member, int delayMs)
{
    QString error;
    check(m_standIn->setReplyDelay(member, delayMs, &error), error);
}

void StandInControl::Emit(const QString &from, const QString &path, const QString &interface,
                          const QString &member, const QVariantList &args)
{
    QString error;
    check(m_standIn->emitSignal(from, path, interface, member, args, &error), error);
}

void StandInControl::AddService(const QString &name)
{
    QString error;
    check(m_standIn->addService(name, &error), error);
}

void StandInControl::RemoveService(const QString &name)
{
    QString error;
    check(m_standIn->removeService(name, &error), error);
}

void StandInControl::Quit()
{
    setDelayedReply(true);
    QDBusConnection bus = connection();
    bus.send(message().createReply());
    // A round trip behind the reply: once the bus answers, the reply has left
    // and exiting cannot drop it.
    bus.interface()->serviceOwner(QStringLiteral("org.freedesktop.DBus"));
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

void StandInControl::check(bool done, const QString &error)
{
    if (!done)
        sendErrorReply(errorName, error);
}
