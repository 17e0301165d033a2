// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "standincontrol.h"

#include "standinservice.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QTimer>

#include <array>
#include <csignal>

const QString StandInControl::service = QStringLiteral("local.GeoclueStandIn");

namespace {
const QString errorName = QStringLiteral("local.GeoclueStandIn.Error");

// Qt 6 takes a QMetaType where Qt 5 takes a type id.
bool convertTo(QVariant &value, int type)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return value.convert(QMetaType(type));
#else
    return value.convert(type);
#endif
}

const char *typeName(int type)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QMetaType(type).name();
#else
    return QMetaType::typeName(type);
#endif
}
}

StandInControl::StandInControl(StandInService *standIn, QObject *parent)
    : QObject(parent)
    , m_standIn(standIn)
{
    // QtDBus can marshal the map that References returns only once its type is registered.
    qDBusRegisterMetaType<QMap<QString, int>>();
}

StandInControl::~StandInControl()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
}

bool StandInControl::publish(const QString &name, QString *error)
{
    // Set before anything can fail, so that the destructor closes the connection after a failed
    // publish too.
    m_connectionName = QStringLiteral("geoclue-standin-control");
    QDBusConnection connection =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    // The object is in place before the name is taken, so a caller that waits for the name finds
    // the slots there.
    connection.registerObject(QStringLiteral("/"), this, QDBusConnection::ExportAllSlots);
    if (!connection.registerService(name)) {
        *error = QStringLiteral("%1 is taken").arg(name);
        return false;
    }
    return true;
}

void StandInControl::setEndWithLastName(bool end)
{
    m_endWithLastName = end;
}

bool StandInControl::applySetup(const QString &calls, QString *error)
{
    // Stops at the first call that fails; the calls before it keep their effect.
    for (const QString &call : calls.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!call.trimmed().isEmpty() && !applyCall(call.trimmed(), error))
            return false;
    }
    return true;
}

// Invoked as the bus would: the slot's own checks and errors apply.
bool StandInControl::applyCall(const QString &call, QString *error)
{
    // The call comes in trimmed and not empty, so the first word exists and is the member name.
    const QStringList words = call.split(QRegularExpression(QStringLiteral("\\s+")));
    const QByteArray member = words.first().toLatin1();
    const QStringList given = words.mid(1);
    const QMetaObject *meta = metaObject();
    QMetaMethod method;
    // Starting at methodOffset leaves out the slots inherited from QObject, such as deleteLater.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Slot && meta->method(i).name() == member)
            method = meta->method(i);
    }
    if (!method.isValid()) {
        *error = QStringLiteral("no control call %1").arg(words.first());
        return false;
    }
    const int count = method.parameterCount();
    // SetReply has three parameters and passes with two words, its list then being empty. Three
    // words pass this count as well, but the loop below refuses a word given for a list.
    const bool lastIsList = count > 0 && method.parameterType(count - 1) == QMetaType::QVariantList;
    if (given.size() != count && !(lastIsList && given.size() == count - 1)) {
        *error = QStringLiteral("%1 takes %2 arguments").arg(words.first()).arg(count);
        return false;
    }
    // Ten is the most arguments QMetaMethod::invoke takes. The generic arguments only point into
    // values, which therefore has to last until the call is over; those left unset mark the end of
    // the list.
    std::array<QVariant, 10> values;
    std::array<QGenericArgument, 10> arguments;
    for (int i = 0; i < count; ++i) {
        const int type = method.parameterType(i);
        const QString word = given.value(i);
        // Splitting at whitespace can't yield an empty word, so a pair of double quotes stands for
        // the empty string.
        values[i] = i < given.size() ? QVariant(word == QLatin1String("\"\"") ? QString() : word)
                                     : QVariant(QVariantList());
        // Booleans are checked by hand because QVariant would turn nearly any text, "yes" or
        // "flase" alike, into true. For integers the conversion itself fails on text that is no
        // number.
        const bool malformed = type == QMetaType::QVariantList ? i < given.size()
            : type == QMetaType::Bool ? word != QLatin1String("true") && word != QLatin1String("false")
                                      : false;
        if (malformed || !convertTo(values[i], type)) {
            *error = QStringLiteral("%1: \"%2\" is not a %3")
                         .arg(words.first(), given.value(i), QString::fromLatin1(typeName(type)));
            return false;
        }
        arguments[i] = QGenericArgument(typeName(type), values[i].constData());
    }
    // Cleared so that a failure of an earlier call isn't taken for one of this call.
    m_setupError.clear();
    // A direct connection runs the slot before invoke returns, so m_setupError is final when it is
    // read below. A value the slot returns is dropped.
    method.invoke(this, Qt::DirectConnection, arguments[0], arguments[1], arguments[2],
                  arguments[3], arguments[4], arguments[5], arguments[6], arguments[7],
                  arguments[8], arguments[9]);
    if (!m_setupError.isEmpty()) {
        *error = QStringLiteral("%1: %2").arg(words.first(), m_setupError);
        return false;
    }
    return true;
}

void StandInControl::Reset()
{
    QString error;
    // check takes error by reference and so sees the text written by reset, whichever argument is
    // evaluated first. The slots below rely on this too.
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

void StandInControl::KillService(const QString &name)
{
    QString error;
    // A failed kill is answered with an error and leaves the process running, even when it is set
    // to end with its last name.
    if (!m_standIn->killService(name, &error)) {
        check(false, error);
        return;
    }
    // Asked after the kill, so an empty list means that the name just killed was the last.
    if (!m_endWithLastName || !m_standIn->services().isEmpty())
        return;
    // Dies as a crashing provider does, so that its control name goes too
    // and a process started again for the name can take it.
    replyAndFlush();
    // SIGKILL can't be handled and runs no destructors, so the reply has to be out before this
    // line.
    std::raise(SIGKILL);
}

void StandInControl::SetFirstFixDelay(int delayMs)
{
    m_standIn->setFirstFixDelay(delayMs);
}

void StandInControl::SetPeriodicReports(int positionMs, int satelliteMs)
{
    m_standIn->setPeriodicReports(positionMs, satelliteMs);
}

void StandInControl::SetJunkPosition(bool enabled)
{
    m_standIn->setJunkPosition(enabled);
}

QMap<QString, int> StandInControl::References(const QString &service, const QString &path)
{
    return m_standIn->references(service, path);
}

void StandInControl::SetPersonality(const QString &name)
{
    QString error;
    check(m_standIn->setPersonality(name, &error), error);
}

void StandInControl::SetSatelliteRequestAnswer(const QString &mode)
{
    QString error;
    check(m_standIn->setSatelliteRequestAnswer(mode, &error), error);
}

void StandInControl::SetStatus(int status)
{
    QString error;
    check(m_standIn->setStatus(status, &error), error);
}

void StandInControl::Quit()
{
    replyAndFlush();
    // Exits from a later turn of the event loop, once this slot has returned to QtDBus.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

void StandInControl::replyAndFlush()
{
    // Keeps QtDBus from sending its own reply when the slot returns; the caller would otherwise be
    // answered twice. The reply sent here is empty, which fits the slots that use it, as both
    // return void.
    setDelayedReply(true);
    QDBusConnection bus = connection();
    bus.send(message().createReply());
    // A round trip behind the reply: once the bus answers, the reply has left
    // and exiting cannot drop it.
    bus.interface()->serviceOwner(QStringLiteral("org.freedesktop.DBus"));
}

void StandInControl::check(bool done, const QString &error)
{
    if (done)
        return;
    // An error reply takes the place of the normal one, so a slot needs no further step after a
    // failed check. Outside a bus call there is no message to answer, and applyCall picks the text
    // up instead.
    if (calledFromDBus())
        sendErrorReply(errorName, error);
    else
        m_setupError = error;
}
