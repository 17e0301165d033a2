// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "standin.h"
#include "testwaits.h"
#include "wireshapes.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDateTime>
#include <QProcess>
#include <QtTest>

#include <cmath>

namespace {

// Stands for a client's own object on the provider. Tests add references here rather than at the
// provider's path, and then expect reports and status signals to come from this very path.
const QString referencedPath = QStringLiteral("/org/example/client7");
// One knot is 1852 metres an hour, about 0.5144 m/s. A provider that speaks m/s therefore tells
// the canned 10 knots as about 5.144.
const double knot = 1852.0 / 3600.0; // m/s

// QtDBus hands out one shared session connection, so the calls made through here keep their order
// and come from one unique name. roundTrip() and the reference counts rest on that.
QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

QDBusMessage methodCall(const QString &service, const QString &path, const QString &interface,
                        const QString &member)
{
    return QDBusMessage::createMethodCall(service, path, interface, member);
}

// Blocks until the reply comes or the call times out, without running the event loop. Signals that
// arrive meanwhile reach a SignalLog later, when the loop runs. A failed call comes back as an
// error message.
QDBusMessage call(const QString &service, const QString &path, const QString &interface,
                  const QString &member)
{
    return bus().call(methodCall(service, path, interface, member));
}

// Returns at once, so a method that a personality leaves unanswered does not hold the test up
// until the D-Bus timeout. Callers that don't care about the reply drop the returned object, which
// does not cancel the call.
QDBusPendingCall callAsync(const QString &service, const QString &path, const QString &interface,
                           const QString &member)
{
    return bus().asyncCall(methodCall(service, path, interface, member));
}

// Calls on one connection are handled in their order: once this is
// answered, the stand-in has handled every call sent before it.
void roundTrip(const QString &service)
{
    call(service, QStringLiteral("/"), StandIn::geoclueInterface, QStringLiteral("GetStatus"));
    // Runs the event loop, so that asynchronous replies and signals already on their way are taken
    // in before the caller looks at them.
    QTest::qWait(50);
}

// NaN differs from itself, so two NaNs are matched explicitly; mls has one as its vertical
// accuracy. A NaN against a number fails, because a comparison with the NaN difference is false.
bool sameNumber(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || qAbs(a - b) < 1e-9;
}

// Gives the four numbers by their place in the structure. A provider that sends azimuth before
// elevation shows up as swapped middle values: {5, 90, 45, 38} instead of {5, 45, 90, 38}.
QList<int> firstRecord(const QVariant &records)
{
    const QList<WireSatellite> list = qdbus_cast<QList<WireSatellite>>(records);
    // first() must not be called on an empty list. The empty result makes the caller's comparison
    // fail in the ordinary way.
    if (list.isEmpty())
        return {};
    const WireSatellite &first = list.first();
    return {first.prn, first.elevation, first.azimuth, first.snr};
}

} // namespace

// Keeps the signals it sees, in order.
class SignalLog : public QObject
{
    Q_OBJECT
public:
    // The empty service and path match any sender and any object, so the tests check both on the
    // messages they caught. False means the connection to the signal was not made.
    bool listen(const QString &interface, const QString &member)
    {
        return bus().connect(QString(), QString(), interface, member, this,
                             SLOT(received(QDBusMessage)));
    }

    // Names without arguments, to compare a whole sequence at once: two fixes of the documented
    // personality give PositionChanged, VelocityChanged, PositionChanged, VelocityChanged.
    QStringList members() const
    {
        QStringList result;
        for (const QDBusMessage &message : messages)
            result.append(message.member());
        return result;
    }

    // Whole messages are kept, not just their arguments, because the tests also check sender, path
    // and member.
    QVector<QDBusMessage> messages;

public slots:
    // Taking the plain message lets one slot serve signals of different signatures. It runs from
    // the event loop, so the list grows during qWait() or a QTRY macro and not during a blocking
    // call().
    void received(const QDBusMessage &message) { messages.append(message); }
};

// The stand-in's personalities: the providers that devices run, each with
// its own name on the bus and its own way of speaking Geoclue.
class tst_Personality : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void speaksAsItsProvider_data();
    void speaksAsItsProvider();
    void answersReferences_data();
    void answersReferences();
    void answersSatelliteRequests_data();
    void answersSatelliteRequests();
    void reportsAtItsCadence_data();
    void reportsAtItsCadence();
    void tellsStatus_data();
    void tellsStatus();
    void processForOneNameKeepsItsName();

private:
    // Shared by all tests of the class. What a row changes in it lasts until reset(), which init()
    // calls.
    StandIn m_standIn;
};

void tst_Personality::initTestCase()
{
    registerWireShapes();
    QVERIFY(m_standIn.start());
}

// Qt Test runs this before every data row as well as every function, so a personality, status or
// answer mode set by one row does not reach the next. If it fails, the row is not run.
void tst_Personality::init()
{
    QVERIFY(m_standIn.reset());
}

void tst_Personality::speaksAsItsProvider_data()
{
    QTest::addColumn<QString>("personality");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("info");
    // A bit mask: 1 latitude, 2 longitude, 4 altitude. So 7 is a full position and 3 one without
    // altitude.
    QTest::addColumn<int>("positionFields");
    // Level, horizontal and vertical, in that order; NaN stands for a vertical accuracy that is
    // not known.
    QTest::addColumn<QList<double>>("accuracy");
    // A bit mask as well: 1 speed, 2 direction, 4 climb. A provider that never sets climb tells 3.
    QTest::addColumn<int>("velocityFields");
    // In the provider's own unit, so the same canned speed is 10.0 in one row and 10 * knot in
    // another.
    QTest::addColumn<double>("speed");
    QTest::addColumn<QList<int>>("record"); // the first of SatelliteChanged; empty: none come

    const QString prefix = QStringLiteral("org.freedesktop.Geoclue.Providers.");
    const QString pathPrefix = QStringLiteral("/org/freedesktop/Geoclue/Providers/");
    // PRN, elevation, azimuth and signal strength of one satellite. The list below is the same
    // satellite with the middle two exchanged.
    const QList<int> documentedOrder{5, 45, 90, 38};
    const QList<int> azimuthFirst{5, 90, 45, 38};
    const QList<double> measured{6, 5.0, 8.0};
    QTest::newRow("documented")
        << QStringLiteral("documented") << prefix + QStringLiteral("StandIn")
        << pathPrefix + QStringLiteral("StandIn")
        << QStringList{QStringLiteral("StandIn"), QStringLiteral("Stand-in provider")} << 7
        << measured << 7 << 10.0 << documentedOrder;
    // Its accuracy differs from the measured 5 and 8 metres of the canned fix: this personality
    // tells 24 and 60.
    QTest::newRow("gpsd3: m/s, azimuth first, constant accuracy")
        << QStringLiteral("gpsd3") << prefix + QStringLiteral("Gpsd3")
        << pathPrefix + QStringLiteral("Gpsd3")
        << QStringList{QStringLiteral("Gpsd3"), QStringLiteral("Gpsd3 provider")} << 7
        << QList<double>{6, 24.0, 60.0} << 7 << 10 * knot << azimuthFirst;
    QTest::newRow("hybris: knots, documented order, climb never set")
        << QStringLiteral("hybris") << prefix + QStringLiteral("Hybris")
        << pathPrefix + QStringLiteral("Hybris")
        << QStringList{QStringLiteral("Hybris"), QStringLiteral("Android GPS provider")} << 7
        << measured << 3 << 10.0 << documentedOrder;
    // Has the bus name and path of the hybris row above. The description, the unit of speed, the
    // velocity fields and the satellite order tell the two apart.
    QTest::newRow("hybris-community: m/s, azimuth first")
        << QStringLiteral("hybris-community") << prefix + QStringLiteral("Hybris")
        << pathPrefix + QStringLiteral("Hybris")
        << QStringList{QStringLiteral("Hybris"), QStringLiteral("Hybris GPS provider")} << 7
        << measured << 7 << 10 * knot << azimuthFirst;
    // The empty record makes the test demand that no SatelliteChanged comes at all. The position
    // has 3 fields, 1 + 2, as altitude is missing.
    QTest::newRow("mls: no altitude, postal code, no velocity, no satellites")
        << QStringLiteral("mls") << prefix + QStringLiteral("Mlsdb")
        << pathPrefix + QStringLiteral("Mlsdb")
        << QStringList{QStringLiteral("Mlsdb"), QStringLiteral("Mozilla Location Services provider")}
        << 3 << QList<double>{4, 2500.0, qQNaN()} << 0 << 0.0 << QList<int>();
}

// Its name on the bus, its announcement, and its reports in its dialect.
void tst_Personality::speaksAsItsProvider()
{
    QFETCH(QString, personality);
    QFETCH(QString, service);
    QFETCH(QString, path);
    QFETCH(QStringList, info);
    QFETCH(int, positionFields);
    QFETCH(QList<double>, accuracy);
    QFETCH(int, velocityFields);
    QFETCH(double, speed);
    QFETCH(QList<int>, record);

    // Belongs to the connection, so it must not be deleted here.
    QDBusConnectionInterface *names = bus().interface();
    QVERIFY(m_standIn.setPersonality(personality));
    QCOMPARE(m_standIn.currentProviderService(), service);
    QVERIFY(names->isServiceRegistered(service));
    QCOMPARE(names->isServiceRegistered(StandIn::providerService).value(),
             service == StandIn::providerService);

    // The master names it, as GetProviderInfo does.
    const QDBusMessage created = call(StandIn::masterService, StandIn::masterPath,
                                      StandIn::masterInterface, QStringLiteral("Create"));
    // The master hands out the client's object path as the first value of its reply. The
    // connection and the calls below go to that object.
    const QString client = qvariant_cast<QDBusObjectPath>(created.arguments().value(0)).path();
    SignalLog announcements;
    // Connected before PositionStart, so that no announcement is missed. Unlike listen(), this
    // names sender and path, as the client's own signal is meant.
    QVERIFY(bus().connect(StandIn::masterService, client, StandIn::masterClientInterface,
                          QStringLiteral("PositionProviderChanged"), &announcements,
                          SLOT(received(QDBusMessage))));
    call(StandIn::masterService, client, StandIn::masterClientInterface, QStringLiteral("PositionStart"));
    // Waits for two announcements before looking; it is the last that has to carry the provider's
    // name, description, service and path.
    QTRY_COMPARE_WITH_TIMEOUT(announcements.messages.size(), 2, EventWithin);
    QCOMPARE(announcements.messages.last().arguments(),
             (QVariantList{info[0], info[1], service, path}));
    QCOMPARE(call(service, path, StandIn::geoclueInterface, QStringLiteral("GetProviderInfo")).arguments(),
             (QVariantList{info[0], info[1]}));

    const QVariantList position =
        call(service, path, StandIn::positionInterface, QStringLiteral("GetPosition")).arguments();
    QCOMPARE(position.value(0).toInt(), positionFields);
    // The sixth value of GetPosition, after fields, timestamp, latitude, longitude and altitude.
    const WireAccuracy told = qdbus_cast<WireAccuracy>(position.value(5));
    QCOMPARE(told.level, int(accuracy[0]));
    // sameNumber() yields just true or false, so the number told is passed along for the failure
    // message.
    QVERIFY2(sameNumber(told.horizontal, accuracy[1]), qPrintable(QString::number(told.horizontal)));
    QVERIFY2(sameNumber(told.vertical, accuracy[2]), qPrintable(QString::number(told.vertical)));

    const QVariantList velocity =
        call(service, path, StandIn::velocityInterface, QStringLiteral("GetVelocity")).arguments();
    QCOMPARE(velocity.value(0).toInt(), velocityFields);
    // Speed is the third value, after the fields and the timestamp.
    QVERIFY2(sameNumber(velocity.value(2).toDouble(), speed), qPrintable(velocity.value(2).toString()));

    // Satellites come from its own connection at its path.
    SignalLog satellites;
    // Has to listen before the reference is added below, as the reports may start with it.
    QVERIFY(satellites.listen(StandIn::satelliteInterface, QStringLiteral("SatelliteChanged")));
    QVERIFY(m_standIn.setPeriodicReports(0, 50));
    // Asynchronous because hybris-community never answers this call; a blocking one would run into
    // the timeout.
    callAsync(service, path, StandIn::geoclueInterface, QStringLiteral("AddReference"));
    // A fixed wait of about six 50 ms periods. A QTRY macro would be no use for a personality
    // without satellites, as a count of 0 matches at once.
    QTest::qWait(300);
    if (record.isEmpty()) {
        QCOMPARE(satellites.messages.size(), 0);
    } else {
        QVERIFY(!satellites.messages.isEmpty());
        const QDBusMessage &first = satellites.messages.first();
        // A signal carries the unique name of its sender's connection, not the well-known name, so
        // the comparison goes through the owner of the service.
        QCOMPARE(first.service(), names->serviceOwner(service).value());
        QCOMPARE(first.path(), path);
        // The records are the fifth value, after timestamp, satellites used, satellites in view
        // and the list of those used.
        QCOMPARE(firstRecord(first.arguments().value(4)), record);
    }

    call(service, path, StandIn::geoclueInterface, QStringLiteral("RemoveReference"));

    // Reset brings the stand-in's own provider back.
    QVERIFY(m_standIn.reset());
    QVERIFY(names->isServiceRegistered(StandIn::providerService));
    // For the documented personality both names are the same, and the check would contradict the
    // line above.
    if (service != StandIn::providerService)
        QVERIFY(!names->isServiceRegistered(service));
}

void tst_Personality::answersReferences_data()
{
    QTest::addColumn<QString>("personality");
    // True sends the reference to the master's client object instead of the provider.
    QTest::addColumn<bool>("ofTheMaster");
    // Whether AddReference gets a reply. The count of references is expected to be 1 either way.
    QTest::addColumn<bool>("answered");

    QTest::newRow("documented") << QStringLiteral("documented") << false << true;
    QTest::newRow("gpsd3") << QStringLiteral("gpsd3") << false << true;
    QTest::newRow("hybris") << QStringLiteral("hybris") << false << true;
    QTest::newRow("hybris-community: never answered")
        << QStringLiteral("hybris-community") << false << false;
    // The silence belongs to the provider's dialect; the master under the same personality
    // replies.
    QTest::newRow("hybris-community: the master's client answers")
        << QStringLiteral("hybris-community") << true << true;
    QTest::newRow("mls") << QStringLiteral("mls") << false << true;
}

// A reference that is never answered counts all the same.
void tst_Personality::answersReferences()
{
    QFETCH(QString, personality);
    QFETCH(bool, ofTheMaster);
    QFETCH(bool, answered);

    QVERIFY(m_standIn.setPersonality(personality));
    const QString service = ofTheMaster ? StandIn::masterService : m_standIn.currentProviderService();
    const QString path = ofTheMaster ? StandIn::clientPath(0) : referencedPath;
    // References are kept per caller under its unique bus name, so this is the key expected in the
    // map below.
    const QString self = bus().baseService();
    const QDBusPendingCall reference =
        callAsync(service, path, StandIn::geoclueInterface, QStringLiteral("AddReference"));
    // GetStatus goes to the same service after AddReference. Once it is answered, a reference
    // still unfinished has been left unanswered and is not merely slow.
    roundTrip(service);
    QCOMPARE(reference.isFinished(), answered);
    // An unfinished call has no reply to look at; its reply() would be an invalid message.
    if (answered)
        QCOMPARE(reference.reply().type(), QDBusMessage::ReplyMessage);
    QCOMPARE(m_standIn.references(service, path), (QMap<QString, int>{{self, 1}}));

    const QDBusMessage removed =
        call(service, path, StandIn::geoclueInterface, QStringLiteral("RemoveReference"));
    QCOMPARE(removed.type(), QDBusMessage::ReplyMessage);
    // When the last reference of a caller goes, its entry goes too; a remaining entry with count 0
    // would fail here.
    QCOMPARE(m_standIn.references(service, path), (QMap<QString, int>()));
    // The GetStatus is the one from roundTrip(). The test's own questions through m_standIn must
    // not turn up in this list.
    QCOMPARE(StandIn::members(m_standIn.calls(service)),
             (QStringList{QStringLiteral("AddReference"), QStringLiteral("GetStatus"),
                          QStringLiteral("RemoveReference")}));
}

void tst_Personality::answersSatelliteRequests_data()
{
    QTest::addColumn<QString>("personality");
    QTest::addColumn<QString>("mode"); // empty: the personality's own
    // What the test should see: a full reply, the two counts with empty lists, no reply at all, or
    // a D-Bus error.
    QTest::addColumn<QString>("answer"); // "records", "counts", "held", "unknown"
    QTest::addColumn<QList<int>>("record");
    QTest::addColumn<bool>("garbageTimestamp");

    const QList<int> documentedOrder{5, 45, 90, 38};
    const QList<int> azimuthFirst{5, 90, 45, 38};
    const QString records = QStringLiteral("records");
    const QString held = QStringLiteral("held");
    QTest::newRow("documented") << QStringLiteral("documented") << QString() << records
                                << documentedOrder << false;
    QTest::newRow("hybris: a garbage timestamp")
        << QStringLiteral("hybris") << QString() << records << documentedOrder << true;
    QTest::newRow("hybris-community: azimuth first")
        << QStringLiteral("hybris-community") << QString() << records << azimuthFirst << false;
    QTest::newRow("gpsd3: never answered") << QStringLiteral("gpsd3") << QString() << held
                                           << QList<int>() << false;
    // Still tells 2 satellites used and 3 in view, but both lists are empty.
    QTest::newRow("gpsd3, newer builds: counts without records")
        << QStringLiteral("gpsd3") << QStringLiteral("counts") << QStringLiteral("counts")
        << QList<int>() << false;
    // The mode changes whether the request is answered, not the dialect: the records keep the
    // azimuth first.
    QTest::newRow("gpsd3 told to answer: azimuth first")
        << QStringLiteral("gpsd3") << records << records << azimuthFirst << false;
    QTest::newRow("mls: no such method") << QStringLiteral("mls") << QString()
                                         << QStringLiteral("unknown") << QList<int>() << false;
    QTest::newRow("documented told never to answer")
        << QStringLiteral("documented") << QStringLiteral("none") << held << QList<int>() << false;
}

void tst_Personality::answersSatelliteRequests()
{
    QFETCH(QString, personality);
    QFETCH(QString, mode);
    QFETCH(QString, answer);
    QFETCH(QList<int>, record);
    QFETCH(bool, garbageTimestamp);

    QVERIFY(m_standIn.setPersonality(personality));
    if (!mode.isEmpty())
        QVERIFY(m_standIn.setSatelliteRequestAnswer(mode));
    const QString service = m_standIn.currentProviderService();
    const QString path = StandIn::providerPathOf(personality);
    // Taken before the request goes out, so it is a lower bound for the timestamp in the reply.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QDBusPendingCall request =
        callAsync(service, path, StandIn::satelliteInterface, QStringLiteral("GetSatellite"));
    // After this, a request that is still unfinished is being held. Without it, the check below
    // could pass just because the reply was on its way.
    roundTrip(service);
    // The call is recorded even if it is held or refused, which shows that the request did arrive.
    QCOMPARE(m_standIn.callsTo(QStringLiteral("GetSatellite")).size(), 1);
    if (answer == QLatin1String("held")) {
        QVERIFY(!request.isFinished());
        return;
    }
    QVERIFY(request.isFinished());
    const QDBusMessage reply = request.reply();
    // Here the request did finish, but with the standard D-Bus error for a method that an object
    // doesn't have, so there are no values to check.
    if (answer == QLatin1String("unknown")) {
        QCOMPARE(reply.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
        return;
    }
    // Timestamp, number used, number in view, the PRNs of those used, and one structure of four
    // integers per satellite. An empty array keeps its type, so the reply with counts alone has
    // this signature too.
    QCOMPARE(reply.signature(), QStringLiteral("iiiaia(iiii)"));
    const QVariantList values = reply.arguments();
    const int timestamp = values.value(0).toInt();
    // 0x7fffffff is 2147483647, the largest signed 32-bit number. The other rows must tell the
    // present time, with five seconds allowed for a slow run.
    if (garbageTimestamp)
        QCOMPARE(timestamp, 0x7fffffff);
    else
        QVERIFY2(timestamp >= before && timestamp <= before + 5, qPrintable(QString::number(timestamp)));
    QCOMPARE(values.value(1).toInt(), 2);
    QCOMPARE(values.value(2).toInt(), 3);
    if (answer == QLatin1String("counts")) {
        QCOMPARE(qdbus_cast<QList<int>>(values.value(3)), QList<int>());
        QCOMPARE(qdbus_cast<QList<WireSatellite>>(values.value(4)).size(), 0);
    } else {
        // Two PRNs, in keeping with the count of 2 above.
        QCOMPARE(qdbus_cast<QList<int>>(values.value(3)), (QList<int>{5, 12}));
        QCOMPARE(firstRecord(values.value(4)), record);
    }
}

void tst_Personality::reportsAtItsCadence_data()
{
    QTest::addColumn<QString>("personality");
    // The reports of a single fix, in their order. With repeats the log must be this list over and
    // over, otherwise exactly this list once.
    QTest::addColumn<QStringList>("pattern");
    QTest::addColumn<bool>("repeats"); // or comes once, the canned fix never changing
    QTest::addColumn<int>("velocityFields");
    QTest::addColumn<bool>("satellites");

    const QString position = QStringLiteral("PositionChanged");
    const QString velocity = QStringLiteral("VelocityChanged");
    QTest::newRow("documented: position, then velocity, every fix")
        << QStringLiteral("documented") << QStringList{position, velocity} << true << 7 << true;
    QTest::newRow("hybris: velocity just before position, every fix")
        << QStringLiteral("hybris") << QStringList{velocity, position} << true << 3 << true;
    // The position and the velocity each come once, however many periods pass, while
    // SatelliteChanged is still expected.
    QTest::newRow("gpsd3: each only when it changes")
        << QStringLiteral("gpsd3") << QStringList{position, velocity} << false << 7 << true;
    QTest::newRow("hybris-community: only when changed")
        << QStringLiteral("hybris-community") << QStringList{position, velocity} << false << 7 << true;
    // The 0 velocity fields are not compared with anything, as the pattern has no VelocityChanged.
    QTest::newRow("mls: positions alone")
        << QStringLiteral("mls") << QStringList{position} << true << 0 << false;
}

// Periodic reports of the canned fix, which never changes.
void tst_Personality::reportsAtItsCadence()
{
    QFETCH(QString, personality);
    QFETCH(QStringList, pattern);
    QFETCH(bool, repeats);
    QFETCH(int, velocityFields);
    QFETCH(bool, satellites);

    QVERIFY(m_standIn.setPersonality(personality));
    const QString service = m_standIn.currentProviderService();
    SignalLog reports;
    // Positions and velocities go to one log, as their order among each other is what is tested.
    QVERIFY(reports.listen(StandIn::positionInterface, QStringLiteral("PositionChanged")));
    QVERIFY(reports.listen(StandIn::velocityInterface, QStringLiteral("VelocityChanged")));
    // Satellites have a log of their own: mixed into the other, they would upset the counting by
    // pattern below.
    SignalLog sky;
    QVERIFY(sky.listen(StandIn::satelliteInterface, QStringLiteral("SatelliteChanged")));
    const int periodMs = 100;
    const int periods = 5;
    QVERIFY(m_standIn.setPeriodicReports(periodMs, periodMs));
    callAsync(service, referencedPath, StandIn::geoclueInterface, QStringLiteral("AddReference"));
    // 5 * 100 + 50 = 550 ms. The extra half period keeps the end of the wait away from the moment
    // a report is due.
    QTest::qWait(periods * periodMs + periodMs / 2);
    call(service, referencedPath, StandIn::geoclueInterface, QStringLiteral("RemoveReference"));
    // Lets reports sent before the reference was removed arrive before the log is read.
    roundTrip(service);

    const QStringList members = reports.members();
    if (repeats) {
        // One period fewer than waited for is enough, to allow for late timers: (5 - 1) * 2 = 8
        // reports for a pattern of two, 4 for mls.
        QVERIFY2(members.size() >= (periods - 1) * pattern.size(),
                 qPrintable(members.join(QLatin1Char(' '))));
        // A remainder would mean that a fix was reported in part, such as a position without its
        // velocity.
        QCOMPARE(members.size() % pattern.size(), 0);
        for (int i = 0; i < members.size(); ++i)
            QCOMPARE(members[i], pattern[i % pattern.size()]);
    } else {
        QCOMPARE(members, pattern);
    }
    // A fix's reports share its timestamp, a second after the fix before.
    int fixTimestamp = 0;
    for (int i = 0; i < reports.messages.size(); ++i) {
        const QDBusMessage &report = reports.messages[i];
        QCOMPARE(report.path(), referencedPath);
        const int timestamp = report.arguments().value(1).toInt();
        // The start of a new fix. With a pattern of two these are reports 0, 2, 4, and the
        // timestamps run t, t, t + 1, t + 1. The step is one second though the fixes come every
        // 100 ms.
        if (i % pattern.size() == 0) {
            // 0 means that no fix has been seen yet, so the first one has nothing to be compared
            // with.
            if (fixTimestamp != 0)
                QCOMPARE(timestamp, fixTimestamp + 1);
            fixTimestamp = timestamp;
        }
        QCOMPARE(timestamp, fixTimestamp);
        if (report.member() == QLatin1String("VelocityChanged"))
            QCOMPARE(report.arguments().value(0).toInt(), velocityFields);
    }
    // Checks both ways: satellites have to come where they are expected, and none may come from
    // mls.
    QCOMPARE(!sky.messages.isEmpty(), satellites);
}

void tst_Personality::tellsStatus_data()
{
    QTest::addColumn<QString>("personality");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("referenced");
    // Written as the test writes what it caught: the member, then its first value, and for a
    // position its timestamp too. "PositionChanged 0 0" is a position with no fields and timestamp
    // 0.
    QTest::addColumn<QStringList>("expected");

    const QString switchedOff = QStringLiteral("PositionChanged 0 0");
    QTest::newRow("documented: unavailable")
        << QStringLiteral("documented") << 1 << true << QStringList{QStringLiteral("StatusChanged 1")};
    QTest::newRow("hybris: switched off, an empty position first")
        << QStringLiteral("hybris") << 1 << true
        << QStringList{switchedOff, QStringLiteral("StatusChanged 1")};
    QTest::newRow("hybris: acquiring again")
        << QStringLiteral("hybris") << 2 << true << QStringList{QStringLiteral("StatusChanged 2")};
    QTest::newRow("hybris-community: to its unanswered reference")
        << QStringLiteral("hybris-community") << 2 << true << QStringList{QStringLiteral("StatusChanged 2")};
    // Without any reference the signal has to come from the provider's own path.
    QTest::newRow("gpsd3: gpsd gone, nobody referencing")
        << QStringLiteral("gpsd3") << 0 << false << QStringList{QStringLiteral("StatusChanged 0")};
    QTest::newRow("mls: acquiring") << QStringLiteral("mls") << 2 << true
                                    << QStringList{QStringLiteral("StatusChanged 2")};
}

// From every object that holds a reference, or the provider's own path.
void tst_Personality::tellsStatus()
{
    QFETCH(QString, personality);
    QFETCH(int, status);
    QFETCH(bool, referenced);
    QFETCH(QStringList, expected);

    QVERIFY(m_standIn.setPersonality(personality));
    const QString service = m_standIn.currentProviderService();
    const QString path = referenced ? referencedPath : StandIn::providerPathOf(personality);
    if (referenced) {
        callAsync(service, path, StandIn::geoclueInterface, QStringLiteral("AddReference"));
        // The reference must be in place before the status changes, or the signal would not come
        // from its path. The log below starts after this, so it holds what follows.
        roundTrip(service);
    }
    SignalLog log;
    QVERIFY(log.listen(StandIn::positionInterface, QStringLiteral("PositionChanged")));
    QVERIFY(log.listen(StandIn::geoclueInterface, QStringLiteral("StatusChanged")));

    QVERIFY(m_standIn.setStatus(status));
    // Compares just the number, to know when to stop waiting. The order and the contents are
    // compared as text further down.
    QTRY_COMPARE_WITH_TIMEOUT(log.messages.size(), expected.size(), EventWithin);
    QStringList told;
    // std::as_const keeps the loop from detaching the Qt container, which would copy it.
    for (const QDBusMessage &message : std::as_const(log.messages)) {
        QCOMPARE(message.service(), bus().interface()->serviceOwner(service).value());
        QCOMPARE(message.path(), path);
        const QVariantList args = message.arguments();
        told.append(message.member() == QLatin1String("StatusChanged")
                        ? QStringLiteral("StatusChanged %1").arg(args.value(0).toInt())
                        : QStringLiteral("PositionChanged %1 %2")
                              .arg(args.value(0).toInt())
                              .arg(args.value(1).toInt()));
    }
    QCOMPARE(told, expected);
    // Asking must give the same status as the signal told.
    QCOMPARE(call(service, path, StandIn::geoclueInterface, QStringLiteral("GetStatus")).arguments(),
             QVariantList{status});
    if (referenced)
        call(service, path, StandIn::geoclueInterface, QStringLiteral("RemoveReference"));
}

// A process the bus starts for the provider's name keeps that name; the
// rest of the personality holds, set from --setup.
void tst_Personality::processForOneNameKeepsItsName()
{
    QVERIFY(m_standIn.removeService(StandIn::providerService));
    // If a check below fails and the function returns early, the destructor of QProcess kills the
    // process.
    QProcess alone;
    alone.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The environment variable holds the program to run. If it is not set, nothing starts and the
    // wait for "ready." fails.
    alone.start(QString::fromLocal8Bit(qgetenv("GEOCLUE_STANDIN")),
                {QStringLiteral("--names"), QStringLiteral("provider"), QStringLiteral("--setup"),
                 QStringLiteral("SetPersonality hybris")});
    // Output may arrive in pieces, with "ready." split between two reads, so it is gathered and
    // searched as a whole.
    QByteArray output;
    QVERIFY(QTest::qWaitFor([&] {
        output += alone.readAll();
        return output.contains("ready.");
    }, EventWithin));

    QCOMPARE(call(StandIn::providerService, StandIn::providerPath, StandIn::geoclueInterface,
                  QStringLiteral("GetProviderInfo")).arguments(),
             (QVariantList{QStringLiteral("Hybris"), QStringLiteral("Android GPS provider")}));
    // The name that hybris has by itself must stay free, although the answer above was in its
    // dialect.
    QVERIFY(!bus().interface()->isServiceRegistered(StandIn::providerServiceOf(QStringLiteral("hybris"))));
    // Speed and direction without climb, as in the hybris row of speaksAsItsProvider_data(): the
    // dialect holds beyond the provider's description.
    QCOMPARE(call(StandIn::providerService, StandIn::providerPath, StandIn::velocityInterface,
                  QStringLiteral("GetVelocity")).arguments().value(0).toInt(), 3);

    bus().call(methodCall(StandIn::controlServiceFor(QStringLiteral("provider")), QStringLiteral("/"),
                          StandIn::controlInterface, QStringLiteral("Quit")));
    QVERIFY(alone.waitForFinished(EventWithin));
    QCOMPARE(alone.exitCode(), 0);
}

// Runs on a QCoreApplication: D-Bus and QProcess need an event loop, but the test needs no
// display.
QTEST_GUILESS_MAIN(tst_Personality)

#include "tst_personality.moc"
