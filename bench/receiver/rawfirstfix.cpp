// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "rawfirstfix.h"

#include "geocluenames.h"

#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>

namespace {
using namespace GeoclueNames;
// Goes from creating a Geoclue client to the first position answer without blocking, each step set
// off by the reply or signal before it. start() asks the master for a client, created() subscribes
// and starts it, providerChanged() asks the announced provider for its position, and
// positionAnswered() emits fix(). A bad answer to Create or GetPosition emits failed() instead;
// other answers are not looked at. The service and paths saved on the way tell release() which
// references to give back.
const char *const ProviderChangedSlot = SLOT(providerChanged(QString,QString,QString,QString));
}

RawFirstFix::RawFirstFix(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus)
{
}

RawFirstFix::~RawFirstFix()
{
    release();
}

void RawFirstFix::start()
{
    const QDBusMessage create = QDBusMessage::createMethodCall(QLatin1String(MasterService), QLatin1String(MasterPath),
                                                               QLatin1String(MasterInterface), QLatin1String(CreateMember));
    // The watcher is a child of this object and goes with it, so a late reply cannot reach a
    // destroyed receiver.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(create), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &RawFirstFix::created);
}

void RawFirstFix::created(QDBusPendingCallWatcher *watcher)
{
    QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    // Deleted later because the watcher is still emitting the signal that led here; the reply
    // keeps its own hold on the data.
    watcher->deleteLater();
    if (reply.isError()) {
        emit failed(reply.error().name());
        return;
    }
    m_clientPath = reply.value().path();
    // Any sender: a well-known name here would cost a blocking look-up.
    m_subscribed = m_bus.connect(QString(), m_clientPath, QLatin1String(MasterClientInterface),
                                 QLatin1String(PositionProviderChangedMember), this, ProviderChangedSlot);
    const QString master = QLatin1String(MasterService);
    send(master, m_clientPath, QLatin1String(GeoclueInterface), QLatin1String(AddReferenceMember));
    send(master, m_clientPath, QLatin1String(MasterClientInterface), QLatin1String(SetRequirementsMember),
         {int(NoAccuracy), 0, true, int(AllResources)});
    // Comes last: the subscription above is already made, so the provider announced in response is
    // not missed, and D-Bus keeps messages between the same two connections in order, so the
    // requirements arrive first.
    send(master, m_clientPath, QLatin1String(MasterClientInterface), QLatin1String(PositionStartMember));
}

void RawFirstFix::providerChanged(const QString &name, const QString &description, const QString &service,
                                  const QString &path)
{
    Q_UNUSED(name);
    Q_UNUSED(description);
    // An empty service or path names no provider to ask. Once one is taken, later changes are
    // ignored, which keeps it to one GetPosition and one provider reference to give back.
    if (service.isEmpty() || path.isEmpty() || !m_providerService.isEmpty())
        return;
    m_providerService = service;
    m_providerPath = path;
    send(service, path, QLatin1String(GeoclueInterface), QLatin1String(AddReferenceMember));
    const QDBusMessage get = QDBusMessage::createMethodCall(service, path, QLatin1String(PositionInterface),
                                                            QLatin1String(GetPositionMember));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &RawFirstFix::positionAnswered);
    // Sent behind GetPosition, so the first fix does not wait for the options to be handled.
    QVariantMap options {{QStringLiteral("UpdateInterval"), 1000}};
    send(service, path, QLatin1String(GeoclueInterface), QLatin1String(SetOptionsMember), {options});
}

void RawFirstFix::positionAnswered(QDBusPendingCallWatcher *watcher)
{
    const QDBusMessage reply = watcher->reply();
    watcher->deleteLater();
    // Six is the number of values GetPosition returns. Their content is not read: fix() means that
    // an answer came, not that it holds valid coordinates.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 6) {
        emit failed(reply.errorName());
        return;
    }
    emit fix();
}

void RawFirstFix::release()
{
    // Unsubscribes before the saved names are cleared; otherwise a late provider signal would pass
    // the check in providerChanged() and take a new reference.
    if (m_subscribed) {
        m_bus.disconnect(QString(), m_clientPath, QLatin1String(MasterClientInterface),
                         QLatin1String(PositionProviderChangedMember), this, ProviderChangedSlot);
        m_subscribed = false;
    }
    if (!m_providerService.isEmpty())
        send(m_providerService, m_providerPath, QLatin1String(GeoclueInterface), QLatin1String(RemoveReferenceMember));
    if (!m_clientPath.isEmpty())
        send(QLatin1String(MasterService), m_clientPath, QLatin1String(GeoclueInterface),
             QLatin1String(RemoveReferenceMember));
    // With these empty, a second call sends nothing, so the destructor may follow an explicit
    // release().
    m_providerService.clear();
    m_clientPath.clear();
}

// Sent without waiting: the answer is not needed for the first fix.
void RawFirstFix::send(const QString &service, const QString &path, const QString &interface, const QString &member,
                       const QVariantList &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, member);
    call.setArguments(arguments);
    // Dropping the returned pending call does not cancel it; the message still goes out and its
    // reply is discarded.
    m_bus.asyncCall(call);
}
