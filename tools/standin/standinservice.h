// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef STANDINSERVICE_H
#define STANDINSERVICE_H

#include "fixcadence.h"
#include "personality.h"
#include "providerinfo.h"

#include <QDBusMessage>
#include <QHash>
#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <optional>

class ProviderState;
class QDBusConnection;
class StandInObject;

// The Geoclue side of the stand-in: takes each service name on a bus
// connection of its own, answers every call on all of them the same way and
// records the calls. Driven by StandInControl; a track replay can drive it
// through the same public functions.
class StandInService : public QObject
{
    Q_OBJECT
public:
    enum class StartResult { Started, NoBus, NameTaken };
    // Whether the provider takes the name and path of its personality (one
    // process for every name), or keeps the stand-in's own (a process the
    // bus starts by activation for that name).
    enum class ProviderNaming { ByPersonality, Fixed };

    // The names it takes, and takes again on Reset: by default the master's
    // and the provider's.
    explicit StandInService(const QStringList &names = defaultServices(),
                            QObject *parent = nullptr);
    ~StandInService() override;

    static QStringList defaultServices();
    // Before the names are taken (default ByPersonality).
    void setProviderNaming(ProviderNaming naming);

    // Connects to the bus; the names follow with takeNames, once the rest is ready.
    StartResult start(QString *error);
    StartResult takeNames(QString *error);
    // The Geoclue names it owns now.
    QStringList services() const;

    // Functions returning bool leave a reason in *error (which may be null) when they fail.
    bool reset(QString *error);
    QJsonArray calls() const;
    void clearCalls();
    void setProvider(const ProviderInfo &provider);
    void setStartAnnouncements(bool emptyFirst, int delayMs);
    bool announce(const QString &clientPath, const ProviderInfo &provider, QString *error);
    bool setReply(const QString &member, const QString &mode, const QVariantList &values,
                  QString *error);
    bool setReplyDelay(const QString &member, int delayMs, QString *error);
    bool emitSignal(const QString &from, const QString &path, const QString &interface,
                    const QString &member, const QVariantList &args, QString *error);
    bool addService(const QString &name, QString *error);
    bool removeService(const QString &name, QString *error);
    bool killService(const QString &name, QString *error);
    void setFirstFixDelay(int delayMs);
    void setPeriodicReports(int positionMs, int satelliteMs);
    void setJunkPosition(bool enabled);
    QMap<QString, int> references(const QString &service, const QString &path) const;
    // Speaks as that provider from now on (Personality::names()); its name
    // replaces the one the provider had on the bus.
    bool setPersonality(const QString &name, QString *error);
    const Personality &personality() const;
    // The provider it speaks as: announced, and the name and path it takes.
    ProviderInfo personalityProvider() const;
    // "records", "none", "counts", "unknown", or "default": the personality's own.
    bool setSatelliteRequestAnswer(const QString &mode, QString *error);
    // The status GetStatus answers from now on, sent as StatusChanged from
    // every object that holds a reference, or from the provider's own path.
    bool setStatus(int status, QString *error);

    // Replace the canned answers of GetPosition, GetVelocity and GetSatellite
    // (GetLastSatellite too), as a track replay does; Reset keeps them.
    void setPositionReport(const QVariantList &values);
    void setVelocityReport(const QVariantList &values);
    void setSatelliteReport(const QVariantList &values);

    // Called for every method call on a service name; false leaves it to Qt (introspection).
    bool handleCall(const QDBusMessage &call, const QDBusConnection &connection,
                    const QString &service);

signals:
    // Every call on a service name, before it is answered.
    void callReceived(const QString &member);
    // Left on its own (the bus of a test run gone), the stand-in would run forever.
    void busLost();

private:
    using Handler = QVariantList (StandInService::*)(const QDBusMessage &call,
                                                     const QString &service);
    struct DefaultReply
    {
        QString interface;
        QString member;
        QString inputSignature;
        Handler handler;
    };
    struct ReplyRule
    {
        enum Mode { Values, Error, None };
        Mode mode = Values;
        QVariantList values;
        QString errorName;
        QString errorMessage;
    };
    struct Endpoint
    {
        QString connectionName;
        StandInObject *object = nullptr;
    };

    static const QVector<DefaultReply> &defaultReplies();
    static const DefaultReply *findDefault(const QDBusMessage &call);

    static bool isIntrospection(const QDBusMessage &call);

    void answer(const QDBusMessage &call, const QDBusConnection &connection,
                const QString &service, const std::optional<ReplyRule> &rule);
    void answerByRule(const QDBusMessage &call, const QDBusConnection &connection,
                      const ReplyRule &rule);
    void answerByDefault(const QDBusMessage &call, const QDBusConnection &connection,
                         const QString &service);

    QVariantList create(const QDBusMessage &call, const QString &service);
    QVariantList nothing(const QDBusMessage &call, const QString &service);
    QVariantList addReference(const QDBusMessage &call, const QString &service);
    QVariantList removeReference(const QDBusMessage &call, const QString &service);
    QVariantList positionStart(const QDBusMessage &call, const QString &service);
    QVariantList provider(const QDBusMessage &call, const QString &service);
    QVariantList providerInfo(const QDBusMessage &call, const QString &service);
    QVariantList status(const QDBusMessage &call, const QString &service);
    QVariantList position(const QDBusMessage &call, const QString &service);
    QVariantList velocity(const QDBusMessage &call, const QString &service);
    QVariantList satellite(const QDBusMessage &call, const QString &service);
    QVariantList documentedSatellites() const;

    bool isUnknownToPersonality(const DefaultReply &entry) const;
    bool holdsAnswer(const DefaultReply &entry, const QString &service) const;
    void hold(const QDBusMessage &call);
    QStringList wantedNames() const;
    bool moveProvider(const QString &from, QString *error);
    QVector<QPair<QString, QString>> statusObjects() const;
    void sendReport(const QDBusConnection &connection, const QString &path,
                    FixCadence::Report report, const QVariantList &values);

    bool takeName(const QString &connectionName, const QString &name, StandInObject *object,
                  QString *error);
    void scheduleAnnouncement(const QString &service, const QString &clientPath);
    void sendAnnouncement(const QDBusConnection &connection, const QString &clientPath,
                          const ProviderInfo &provider);
    void closeService(const QString &name, bool release);
    void providerFixed(const QString &service, const QString &path);
    void sendPositionReports();
    void sendSatelliteReports();
    QVector<QPair<QString, QString>> reportingProviders() const;
    void restoreBehaviour();
    QString nextConnectionName(const QString &purpose);
    QDBusConnection connectionOf(const QString &service) const;

    QStringList m_names; // taken at the start and again on Reset, the provider's as its personality says
    ProviderNaming m_providerNaming = ProviderNaming::ByPersonality;
    Personality m_personality = Personality::documented();
    Personality::SatelliteRequest m_satelliteRequest = Personality::SatelliteRequest::Records;
    std::optional<int> m_status; // set by setStatus, until a fix or Reset
    FixCadence m_periodicCadence;
    QMap<QString, Endpoint> m_endpoints; // by service name
    QString m_anonymousConnection;        // owns no well-known name: "another sender"
    int m_connectionCount = 0;

    QJsonArray m_calls;
    QHash<QString, ReplyRule> m_rules; // by member name
    QHash<QString, int> m_replyDelays; // by member name, in ms
    QVector<QDBusMessage> m_held;      // calls left unanswered on purpose
    QStringList m_clients;
    std::optional<QVariantList> m_positionReport;
    std::optional<QVariantList> m_velocityReport;
    std::optional<QVariantList> m_satelliteReport;
    ProviderInfo m_provider;
    bool m_emptyFirst = true;
    int m_announceDelayMs = 20;
    bool m_junkPosition = false;
    ProviderState *m_providers;
    QTimer m_positionReports;
    QTimer m_satelliteReports;
    quint64 m_epoch = 0; // what was timed before a Reset is dropped
};

#endif
