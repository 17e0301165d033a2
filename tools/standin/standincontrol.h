// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef STANDINCONTROL_H
#define STANDINCONTROL_H

#include <QDBusContext>
#include <QMap>
#include <QObject>
#include <QVariantList>

class StandInService;

// The control interface tests use to steer the stand-in. Lives on a
// connection of its own so that control calls never show up in the record.
class StandInControl : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.GeoclueStandIn")
public:
    static const QString service;

    explicit StandInControl(StandInService *standIn, QObject *parent = nullptr);
    ~StandInControl() override;

    // On `name` (service by default). A process serving one name of its own
    // ends with that name: a name started again gets a process of its own.
    bool publish(const QString &name, QString *error);
    void setEndWithLastName(bool end);

    // Control calls given as text, "Member arg arg; Member arg", as when
    // called over D-Bus: integers, booleans ("true", "false") and strings
    // without spaces; a trailing "av" argument left out is empty.
    bool applySetup(const QString &calls, QString *error);

public slots:
    void Reset();
    QString Calls();
    void ClearCalls();
    void SetProvider(const QString &name, const QString &description, const QString &service,
                     const QString &path);
    void SetStartAnnouncements(bool emptyFirst, int delayMs);
    void Announce(const QString &clientPath, const QString &name, const QString &description,
                  const QString &service, const QString &path);
    void SetReply(const QString &member, const QString &mode, const QVariantList &values);
    void SetReplyDelay(const QString &member, int delayMs);
    void Emit(const QString &from, const QString &path, const QString &interface,
              const QString &member, const QVariantList &args);
    void AddService(const QString &name);
    void RemoveService(const QString &name);
    void KillService(const QString &name);
    void SetFirstFixDelay(int delayMs);
    void SetPeriodicReports(int positionMs, int satelliteMs);
    void SetJunkPosition(bool enabled);
    QMap<QString, int> References(const QString &service, const QString &path);
    void SetPersonality(const QString &name);
    void SetSatelliteRequestAnswer(const QString &mode);
    void SetStatus(int status);
    void Quit();

private:
    void check(bool done, const QString &error);
    bool applyCall(const QString &call, QString *error);
    void replyAndFlush();

    StandInService *m_standIn;
    QString m_connectionName;
    QString m_setupError; // a failure of a control call made by applySetup
    bool m_endWithLastName = false;
};

#endif
