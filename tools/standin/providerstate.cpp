// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "providerstate.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

// Keeps one entry per service name, holding reference counts by object path and sender, the fix
// state, its timer and the last timestamp. The first addReference on a name starts its fix clock;
// later ones only raise counts. When the timer fires, the state becomes Fixed and firstFix goes
// out with the path of that first reference. Entries end through forget or reset, which also stop
// a running timer.
ProviderState::ProviderState(QObject *parent)
    : QObject(parent)
{
}

ProviderState::~ProviderState()
{
    reset();
}

void ProviderState::setFirstFixDelay(int delayMs)
{
    m_firstFixDelayMs = delayMs;
}

void ProviderState::addReference(const QString &service, const QString &path,
                                 const QString &sender)
{
    Provider &provider = m_providers[service];
    ++provider.references[path][sender];
    if (provider.fix == Fix::NotStarted)
        startFixClock(service, path, &provider);
}

void ProviderState::removeReference(const QString &service, const QString &path,
                                    const QString &sender)
{
    const auto found = m_providers.find(service);
    if (found == m_providers.end())
        return;
    // operator[] inserts an empty table for a path not seen before; the isEmpty check below takes
    // it out again, so referenced() lists no path without references. The provider entry stays
    // even after its last reference, and with it the fix or the running clock.
    QHash<QString, int> &bySender = found->references[path];
    const auto count = bySender.find(sender);
    if (count != bySender.end() && --*count == 0)
        bySender.erase(count);
    if (bySender.isEmpty())
        found->references.remove(path);
}

QMap<QString, int> ProviderState::references(const QString &service, const QString &path) const
{
    QMap<QString, int> result;
    const auto provider = m_providers.constFind(service);
    if (provider == m_providers.cend())
        return result;
    for (auto object = provider->references.cbegin(); object != provider->references.cend();
         ++object) {
        if (!path.isEmpty() && object.key() != path)
            continue;
        // Adds up over the paths: a sender with 2 references on one object and 1 on another gets 3
        // when path is empty.
        for (auto count = object->cbegin(); count != object->cend(); ++count)
            result[count.key()] += count.value();
    }
    return result;
}

QVector<QPair<QString, QString>> ProviderState::referenced() const
{
    QVector<QPair<QString, QString>> result;
    for (auto provider = m_providers.cbegin(); provider != m_providers.cend(); ++provider) {
        for (auto object = provider->references.cbegin(); object != provider->references.cend();
             ++object)
            result.append({provider.key(), object.key()});
    }
    // A stable order, so that reports from several objects go out alike every time.
    std::sort(result.begin(), result.end());
    return result;
}

bool ProviderState::hasFix(const QString &service) const
{
    const auto provider = m_providers.constFind(service);
    // Until the first reference the answer follows the current delay, also for an entry that only
    // nextTimestamp has made. After it, the stored state counts and a changed delay has no effect.
    if (provider == m_providers.cend() || provider->fix == Fix::NotStarted)
        return m_firstFixDelayMs == 0;
    return provider->fix == Fix::Fixed;
}

int ProviderState::nextTimestamp(const QString &service)
{
    Provider &provider = m_providers[service];
    const int now = int(QDateTime::currentSecsSinceEpoch());
    // 0 marks a name without reports. If the first call comes at second 1000, the next two give
    // 1001 and 1002, however much time lies between them.
    provider.lastTimestamp = provider.lastTimestamp == 0 ? now : provider.lastTimestamp + 1;
    return provider.lastTimestamp;
}

void ProviderState::forget(const QString &service)
{
    const auto found = m_providers.find(service);
    if (found == m_providers.end())
        return;
    drop(&*found);
    m_providers.erase(found);
}

void ProviderState::reset()
{
    for (Provider &provider : m_providers)
        drop(&provider);
    m_providers.clear();
    m_firstFixDelayMs = 0;
}

// The delay in force at the first reference holds for that name.
void ProviderState::startFixClock(const QString &service, const QString &path,
                                  Provider *provider)
{
    if (m_firstFixDelayMs == 0) {
        // No firstFix is emitted here, as the fix is there from the start.
        provider->fix = Fix::Fixed;
        return;
    }
    provider->fix = Fix::Acquiring;
    // Without a timer the state stays Acquiring until the entry is dropped.
    if (m_firstFixDelayMs < 0)
        return;
    provider->fixTimer = new QTimer(this);
    provider->fixTimer->setSingleShot(true);
    provider->fixTimer->setTimerType(Qt::PreciseTimer);
    connect(provider->fixTimer, &QTimer::timeout, this, [this, service, path] {
        // Looked up again by name, since a pointer into the hash may not outlive later insertions.
        Provider &fixed = m_providers[service];
        fixed.fix = Fix::Fixed;
        // The timer is still delivering its timeout, so it can't be deleted on the spot.
        fixed.fixTimer->deleteLater();
        fixed.fixTimer = nullptr;
        emit firstFix(service, path);
    });
    provider->fixTimer->start(m_firstFixDelayMs);
}

void ProviderState::drop(Provider *provider)
{
    // A timer left running would fire for an erased name, and its lookup would insert a new entry.
    delete provider->fixTimer;
    provider->fixTimer = nullptr;
}
