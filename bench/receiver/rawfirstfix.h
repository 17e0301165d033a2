// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef RAWFIRSTFIX_H
#define RAWFIRSTFIX_H

#include <QtCore/QObject>
#include <QtDBus/QDBusConnection>

QT_BEGIN_NAMESPACE
class QDBusPendingCallWatcher;
QT_END_NAMESPACE

// The least a client must wait for its first fix: the calls the plugin
// makes, with every call that does not need an answer sent at once behind
// the one before (Create; AddReference, SetRequirements and PositionStart
// together; the provider's AddReference, GetPosition and SetOptions
// together), and no proxy, so no look-up of a name's owner.
class RawFirstFix : public QObject
{
    Q_OBJECT

public:
    explicit RawFirstFix(const QDBusConnection &bus, QObject *parent = nullptr);
    ~RawFirstFix() override;

    void start();
    // Gives back the references it took.
    void release();

Q_SIGNALS:
    void fix();
    void failed(const QString &why);

private Q_SLOTS:
    void created(QDBusPendingCallWatcher *watcher);
    void providerChanged(const QString &name, const QString &description, const QString &service,
                         const QString &path);
    void positionAnswered(QDBusPendingCallWatcher *watcher);

private:
    void send(const QString &service, const QString &path, const QString &interface, const QString &member,
              const QVariantList &arguments = QVariantList());

    QDBusConnection m_bus;
    QString m_clientPath;
    QString m_providerService;
    QString m_providerPath;
    bool m_subscribed = false;
};

#endif // RAWFIRSTFIX_H
