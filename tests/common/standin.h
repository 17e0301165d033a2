// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef STANDIN_H
#define STANDIN_H

#include "geocluenames.h"
#include "testwaits.h"

#include <QJsonArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

class QDBusMessage;
class QProcess;

// One call the stand-in received, as its record shows it.
struct StandInCall
{
    QString service; // the well-known name it was addressed to
    QString path;
    QString interface;
    QString member;
    QString sender; // unique name of the caller
    QString signature;
    QJsonArray args;
};

// Runs the geoclue-standin program (found through GEOCLUE_STANDIN) for a test
// and steers it over its control interface on the session bus. The control
// wrappers block, return false on failure and say why with qWarning.
//
// On a bus with activation (geoclue_add_test(... ACTIVATION)) the bus starts
// one stand-in process per name; attach() steers the process of one name
// without starting anything, and the static functions read the bus's log.
class StandIn : public QObject
{
    Q_OBJECT
public:
    static inline const QString masterService = QLatin1String(GeoclueNames::MasterService);
    static inline const QString masterPath = QLatin1String(GeoclueNames::MasterPath);
    static inline const QString providerService =
        QLatin1String(GeoclueNames::ProviderServicePrefix) + QLatin1String("StandIn");
    static inline const QString providerPath =
        QLatin1String(GeoclueNames::ProviderPathPrefix) + QLatin1String("StandIn");
    static inline const QString controlService = QStringLiteral("local.GeoclueStandIn");
    static inline const QString controlInterface = QStringLiteral("local.GeoclueStandIn");
    static inline const QString masterInterface = QLatin1String(GeoclueNames::MasterInterface);
    static inline const QString masterClientInterface =
        QLatin1String(GeoclueNames::MasterClientInterface);
    static inline const QString geoclueInterface = QLatin1String(GeoclueNames::GeoclueInterface);
    static inline const QString positionInterface = QLatin1String(GeoclueNames::PositionInterface);
    static inline const QString velocityInterface = QLatin1String(GeoclueNames::VelocityInterface);
    static inline const QString satelliteInterface = QLatin1String(GeoclueNames::SatelliteInterface);
    static QString clientPath(int n);
    // The control name of a process serving `names` ("all", "master", "provider").
    static QString controlServiceFor(const QString &names);

    explicit StandIn(QObject *parent = nullptr);
    ~StandIn() override;

    // names: "all" (one process for the master and the provider), "master"
    // or "provider" (that name only, with a control name of its own).
    bool start(const QString &names = QStringLiteral("all"));
    void stop();
    // Steers the process the bus starts for `names` ("master", "provider")
    // from now on; starts nothing. Control calls fail while none runs.
    void attach(const QString &names);

    bool reset();
    bool clearCalls();
    QVector<StandInCall> calls();
    // The calls to one name, in the order that name got them.
    QVector<StandInCall> calls(const QString &service);
    bool setProvider(const QString &name, const QString &description, const QString &service,
                     const QString &path);
    bool setStartAnnouncements(bool emptyFirst, int delayMs);
    bool announce(const QString &clientPath, const QString &name, const QString &description,
                  const QString &service, const QString &path);
    // Each value keeps its own D-Bus type; a type registered with
    // qDBusRegisterMetaType gives any shape.
    bool setReply(const QString &member, const QVariantList &values);
    bool setReplyError(const QString &member, const QString &errorName, const QString &message);
    bool setReplyNone(const QString &member);
    bool setReplyDefault(const QString &member);
    // Answers calls of that member (as set by the above) delayMs later; 0: at once.
    bool setReplyDelay(const QString &member, int delayMs);
    bool emitSignal(const QString &from, const QString &path, const QString &interface,
                    const QString &member, const QVariantList &args);
    bool addService(const QString &name);
    bool removeService(const QString &name);
    // The name's owner dies: its connection goes without releasing the name,
    // its unanswered calls get errors. A process of its own per name gets
    // SIGKILL. Returns once the name has no owner.
    bool killService(const QString &name);
    // The first fix comes delayMs after a name's first AddReference; before
    // it positions and velocities have fields 0. 0: at once; negative: never.
    bool setFirstFixDelay(int delayMs);
    // Referenced providers send PositionChanged then VelocityChanged every
    // positionMs, SatelliteChanged every satelliteMs; 0: none.
    bool setPeriodicReports(int positionMs, int satelliteMs);
    // A junk PositionChanged (fields 0) after every announcement but the
    // empty one inside PositionStart.
    bool setJunkPosition(bool enabled);
    // The provider speaks as one that devices run: "documented" (the
    // default, and again after reset()), "gpsd3", "hybris",
    // "hybris-community", "mls". Its name and path on the bus become that
    // provider's (providerServiceOf), with one process for every name.
    bool setPersonality(const QString &name);
    // How GetSatellite is answered, whatever the personality: "records",
    // "none" (never), "counts" (no records), "unknown" (UnknownMethod), or
    // "default" (the personality's way).
    bool setSatelliteRequestAnswer(const QString &mode);
    // The provider's status (0 error to 3 available) from now on: GetStatus
    // answers it and StatusChanged goes out from every referenced object.
    bool setStatus(int status);
    // The name and path a personality's provider takes.
    static QString providerServiceOf(const QString &personality);
    static QString providerPathOf(const QString &personality);
    // The provider's name now: providerService unless a personality says otherwise.
    QString currentProviderService() const;
    // References held now on a name, by sender; on one object or, with path
    // empty, on all of them.
    QMap<QString, int> references(const QString &service, const QString &path = QString());
    // All references held now on a name, by every sender.
    int heldReferences(const QString &service);
    // Waits until neither the master nor the provider (currentProviderService)
    // holds a reference.
    bool waitUntilReleased(int timeoutMs = EventWithin);

    QVector<StandInCall> callsTo(const QString &member);
    bool waitForCall(const QString &member, int count = 1, int timeoutMs = EventWithin);
    // Until `service` has been asked for a reference since the record was
    // cleared: unlike a count of AddReference calls to any name, one that a
    // client given back late adds to the record does not end the wait.
    bool waitForReference(const QString &service, int timeoutMs = EventWithin);
    // Each name is served on a connection of its own, so only the calls to
    // one name keep their order in the record: these are they.
    static QVector<StandInCall> callsOf(const QVector<StandInCall> &calls, const QString &service);
    static QStringList members(const QVector<StandInCall> &calls);
    static QStringList paths(const QVector<StandInCall> &calls);

    // The "av" argument the control methods take, for raw control calls.
    static QVariant toVariantArray(const QVariantList &values);

    // On a bus with activation. Control calls ("Member arg; Member arg", as
    // --setup takes them) that the next process started for `names` makes
    // before it takes its name; "" for none.
    static bool setActivationSetup(const QString &names, const QString &calls);
    // The unique names that made the bus start `name`, one per start, in order.
    static QStringList activationRequesters(const QString &name);
    // How often `name` was started, for that requester or (empty) anyone.
    static int activations(const QString &name, const QString &requester = QString());
    // The bus daemon's log: activations and the output of what it started.
    static QString busLog();
    // Waits until the name has an owner (or none), without starting it.
    static bool waitForService(const QString &name, bool registered = true, int timeoutMs = EventWithin);

private:
    bool control(const QString &method, const QVariantList &args, QDBusMessage *reply = nullptr,
                 int timeoutMs = -1);
    bool waitForReady();
    QStringList ownNames() const;
    static void enableSessionBusDelivery();

    QProcess *m_process = nullptr;
    QString m_names = QStringLiteral("all");
    QString m_controlService = controlService;
    QString m_providerService = providerService;
};

#endif
