// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geoclueaccuracy.h"
#include "orgfreedesktopgeoclueinterface.h"
#include "orgfreedesktopgeocluemasterclientinterface.h"
#include "orgfreedesktopgeocluepositioninterface.h"
#include "orgfreedesktopgeocluesatelliteinterface.h"
#include "orgfreedesktopgeocluevelocityinterface.h"
#include "standin.h"
#include "testshapes.h"
#include "testwaits.h"

#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMetaType>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <functional>

namespace {

// The proxies whose asynchronous forms are called, all on the stand-in's provider.
struct Proxies
{
    // Declared first because members are initialised in declaration order and the initialisers of
    // the proxies below all read it.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    OrgFreedesktopGeoclueInterface base {StandIn::providerService, StandIn::providerPath, bus};
    OrgFreedesktopGeoclueMasterClientInterface client {StandIn::providerService, StandIn::providerPath, bus};
    OrgFreedesktopGeocluePositionInterface position {StandIn::providerService, StandIn::providerPath, bus};
    OrgFreedesktopGeoclueSatelliteInterface satellite {StandIn::providerService, StandIn::providerPath, bus};
};

using ProxyCall = std::function<QDBusPendingCall(Proxies &)>;

} // namespace

// Lets a ProxyCall travel in a test data column and come back through QFETCH. It has to stand at
// global scope, and before the first addColumn<ProxyCall>(). Since ProxyCall returns the base
// class QDBusPendingCall, calls with differently typed replies fit in one column.
Q_DECLARE_METATYPE(ProxyCall)

// Receives the proxies' signals through the same string connections the
// sources make.
class Receiver : public QObject
{
    Q_OBJECT

public:
    // The arguments of the latest signal, flattened to plain values so that they can be compared
    // with a list from a data row. Each delivery overwrites it, so count is what tells one
    // delivery from several.
    QVariantList last;
    int count = 0;

public Q_SLOTS:
    // The accuracy structure is spread into level, horizontal and vertical accuracy, so six signal
    // arguments are recorded as eight values.
    void positionChanged(qint32 fields, qint32 timestamp, double latitude, double longitude, double altitude,
                         GeoclueAccuracy accuracy)
    {
        record({fields, timestamp, latitude, longitude, altitude, int(accuracy.level()),
                accuracy.horizontalAccuracy(), accuracy.verticalAccuracy()});
    }
    void velocityChanged(qint32 fields, qint32 timestamp, double speed, double direction, double climb)
    {
        record({fields, timestamp, speed, direction, climb});
    }
    // Five arguments stay five values, but the last two become nested lists. Of each satellite
    // only the identifier is kept, so differences in its other properties don't show up in the
    // comparison.
    void satelliteChanged(qint32 timestamp, qint32 used, qint32 visible, GeoclueSatelliteNumbers usedPrn,
                          GeoclueSatelliteList satellites)
    {
        QVariantList prns;
        for (int prn : usedPrn.numbers())
            prns.append(prn);
        QVariantList ids;
        for (const QGeoSatelliteInfo &satellite : satellites.satellites())
            ids.append(satellite.satelliteIdentifier());
        record({timestamp, used, visible, prns, ids});
    }
    void positionProviderChanged(QString name, QString description, QString service, QString path)
    {
        record({name, description, service, path});
    }

private:
    // Common end of all the slots: the values are stored before the count goes up, so a count of 1
    // means that last is filled.
    void record(const QVariantList &values)
    {
        last = values;
        ++count;
    }
};

class tst_Proxies : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void asyncFormSignatures_data();
    void asyncFormSignatures();
    void callFormsInvokableByName();
    void blockingReplyShapes_data();
    void blockingReplyShapes();
    void blockingErrorLeavesOutParameters();
    void unconvertibleArgumentGivesDefault();
    void typedReplyOfAnotherShapeIsAnError_data();
    void typedReplyOfAnotherShapeIsAnError();
    void signalConnectionsResolveAndDeliver_data();
    void signalConnectionsResolveAndDeliver();

private:
    StandIn standIn;
};

void tst_Proxies::initTestCase()
{
    GeoclueAccuracy::registerMetaType();
    GeoclueSatelliteNumbers::registerMetaType();
    GeoclueSatelliteList::registerMetaType();
    registerTestShapes();
    QVERIFY(standIn.start());
}

// QtTest calls this before every test function and before every data row, not just once per
// function. asyncFormSignatures() depends on that: it expects exactly one recorded call in each
// row.
void tst_Proxies::init()
{
    QVERIFY(standIn.reset());
}

void tst_Proxies::asyncFormSignatures_data()
{
    QTest::addColumn<ProxyCall>("call");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QJsonArray>("args");

    const QString base = StandIn::geoclueInterface;
    const QString client = StandIn::masterClientInterface;
    QTest::newRow("requirements, satellite")
        << ProxyCall([](Proxies &p) -> QDBusPendingCall { return p.client.SetRequirements(6, 0, true, 4); })
        << "SetRequirements" << client << "iibi" << QJsonArray {6, 0, true, 4};
    QTest::newRow("requirements, no updates")
        << ProxyCall([](Proxies &p) -> QDBusPendingCall { return p.client.SetRequirements(0, 0, false, 1023); })
        << "SetRequirements" << client << "iibi" << QJsonArray {0, 0, false, 1023};
    // The value in the map is wrapped in a D-Bus variant, and the expected JSON holds the
    // variant's own type next to it. A 1500 sent as a string or a double would therefore fail,
    // even though the outer signature would still be "a{sv}".
    QTest::newRow("options")
        << ProxyCall([](Proxies &p) -> QDBusPendingCall {
               return p.base.SetOptions({{QStringLiteral("UpdateInterval"), 1500}});
           })
        << "SetOptions" << base << "a{sv}"
        << QJsonArray {QJsonObject {{QStringLiteral("UpdateInterval"),
                                     QJsonObject {{QStringLiteral("variant"), QStringLiteral("i")},
                                                  {QStringLiteral("value"), 1500}}}}};
    // An empty map is still an argument: the expected list holds one empty object. The next row, a
    // call without arguments, expects an empty list.
    QTest::newRow("options, empty")
        << ProxyCall([](Proxies &p) -> QDBusPendingCall { return p.base.SetOptions({}); })
        << "SetOptions" << base << "a{sv}" << QJsonArray {QJsonObject()};
    QTest::newRow("reference")
        << ProxyCall([](Proxies &p) -> QDBusPendingCall { return p.base.AddReference(); })
        << "AddReference" << base << "" << QJsonArray();
    QTest::newRow("position")
        << ProxyCall([](Proxies &p) -> QDBusPendingCall { return p.position.GetPosition(); })
        << "GetPosition" << "org.freedesktop.Geoclue.Position" << "" << QJsonArray();
    QTest::newRow("satellite")
        << ProxyCall([](Proxies &p) -> QDBusPendingCall { return p.satellite.GetSatellite(); })
        << "GetSatellite" << "org.freedesktop.Geoclue.Satellite" << "" << QJsonArray();
}

void tst_Proxies::asyncFormSignatures()
{
    QFETCH(ProxyCall, call);
    QFETCH(QString, member);
    QFETCH(QString, interface);
    QFETCH(QString, signature);
    QFETCH(QJsonArray, args);

    Proxies proxies;
    QDBusPendingCall pending = call(proxies);
    pending.waitForFinished();
    QVERIFY2(!pending.isError(), qPrintable(pending.error().message()));

    const QVector<StandInCall> calls = standIn.calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().service, StandIn::providerService);
    QCOMPARE(calls.first().path, StandIn::providerPath);
    // The proxies share one service and one path, so the interface and the member are what show
    // that the right proxy made the right call.
    QCOMPARE(calls.first().interface, interface);
    QCOMPARE(calls.first().member, member);
    QCOMPARE(calls.first().signature, signature);
    QCOMPARE(calls.first().args, args);
}

// Checks that the call forms are part of the meta-object, which invoking by name relies on. The
// argument types and the return type are matched by their names, so changing a type in the
// declaration makes invokeMethod() return false.
void tst_Proxies::callFormsInvokableByName()
{
    OrgFreedesktopGeoclueMasterClientInterface client(StandIn::providerService, StandIn::providerPath,
                                                      QDBusConnection::sessionBus());
    QDBusPendingReply<> reply;
    QVERIFY(QMetaObject::invokeMethod(&client, "SetRequirements", Q_RETURN_ARG(QDBusPendingReply<>, reply),
                                      Q_ARG(int, 6), Q_ARG(int, 0), Q_ARG(bool, true), Q_ARG(int, 4)));
    reply.waitForFinished();
    QVERIFY(!reply.isError());
    QCOMPARE(standIn.callsTo(QStringLiteral("SetRequirements")).size(), 1);

    // Signals first, then the call forms by member name, asynchronous before blocking.
    const QMetaObject *meta = client.metaObject();
    // Starting at methodOffset() leaves out the methods inherited from the base classes. The rest
    // comes in moc's order, so adding, removing or reordering a signal or call form in the proxy
    // changes this list and the expected one must follow.
    QStringList methods;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        methods.append(QString::fromLatin1(meta->method(i).methodSignature()));
    QCOMPARE(methods, (QStringList {
        "AddressProviderChanged(QString,QString,QString,QString)",
        "PositionProviderChanged(QString,QString,QString,QString)",
        "AddressStart()", "GetAddressProvider()", "GetAddressProvider(QString&,QString&,QString&)",
        "GetPositionProvider()", "GetPositionProvider(QString&,QString&,QString&)",
        "PositionStart()", "SetRequirements(int,int,bool,int)"}));
}

// The two flags are independent. The out parameters are written when the reply has exactly six
// arguments, whatever their types; the returned QDBusReply<int> looks only at the first argument.
// Five arguments starting with 7 thus give a valid result with untouched out parameters, while six
// starting with the string "7" give an invalid result with all out parameters written.
void tst_Proxies::blockingReplyShapes_data()
{
    QTest::addColumn<QVariantList>("reply");
    QTest::addColumn<bool>("assigned");
    QTest::addColumn<bool>("valid");

    const QVariant acc = QVariant::fromValue(GeoclueAccuracy(GeoclueAccuracy::Detailed, 4.5, 12.0));
    QTest::newRow("six") << QVariantList {7, 1000, 1.5, 2.5, 3.5, acc} << true << true;
    QTest::newRow("five") << QVariantList {7, 1000, 1.5, 2.5, 3.5} << false << true;
    QTest::newRow("seven") << QVariantList {7, 1000, 1.5, 2.5, 3.5, acc, 8} << false << true;
    QTest::newRow("none") << QVariantList() << false << false;
    QTest::newRow("first not an int") << QVariantList {QStringLiteral("7"), 1000, 1.5, 2.5, 3.5, acc} << true << false;
}

void tst_Proxies::blockingReplyShapes()
{
    QFETCH(QVariantList, reply);
    QFETCH(bool, assigned);
    QFETCH(bool, valid);

    QVERIFY(standIn.setReply(QStringLiteral("GetPosition"), reply));
    OrgFreedesktopGeocluePositionInterface position(StandIn::providerService, StandIn::providerPath,
                                                    QDBusConnection::sessionBus());
    // Every starting value differs from the one in the replies, so an out parameter that was left
    // alone can be told from one that was written.
    int timestamp = -7;
    double latitude = -8.0;
    double longitude = -9.0;
    double altitude = -10.0;
    GeoclueAccuracy acc = GeoclueAccuracy(GeoclueAccuracy::Level(1), 2.0, 3.0);
    const QDBusReply<int> result = position.GetPosition(timestamp, latitude, longitude, altitude, acc);

    QCOMPARE(result.isValid(), valid);
    // An invalid reply carries no usable value, so the 7 is checked only in the rows that expect a
    // valid one.
    if (valid)
        QCOMPARE(result.value(), 7);
    QCOMPARE(timestamp, assigned ? 1000 : -7);
    QCOMPARE(latitude, assigned ? 1.5 : -8.0);
    QCOMPARE(longitude, assigned ? 2.5 : -9.0);
    QCOMPARE(altitude, assigned ? 3.5 : -10.0);
    // Detailed is level 6, so a written accuracy reads 6, 4.5 and 12.0, and an untouched one keeps
    // 1, 2.0 and 3.0.
    QCOMPARE(int(acc.level()), assigned ? 6 : 1);
    QCOMPARE(acc.horizontalAccuracy(), assigned ? 4.5 : 2.0);
    QCOMPARE(acc.verticalAccuracy(), assigned ? 12.0 : 3.0);
}

// An error reply must come through with its name and message while the caller's variables keep
// their old contents, the two container types included.
void tst_Proxies::blockingErrorLeavesOutParameters()
{
    QVERIFY(standIn.setReplyError(QStringLiteral("GetSatellite"), QLatin1String(GeoclueNames::ErrorNotAvailable),
                                  QStringLiteral("no fix")));
    OrgFreedesktopGeoclueSatelliteInterface satellite(StandIn::providerService, StandIn::providerPath,
                                                      QDBusConnection::sessionBus());
    // Filled with recognisable non-default values, since an accidental reset to zero or to an
    // empty list would otherwise go unnoticed.
    int used = 4;
    int visible = 5;
    GeoclueSatelliteNumbers usedPrn({1, 2});
    QGeoSatelliteInfo info;
    info.setSatelliteIdentifier(9);
    GeoclueSatelliteList satellites({info});

    const QDBusReply<int> reply = satellite.GetSatellite(used, visible, usedPrn, satellites);
    QVERIFY(!reply.isValid());
    QCOMPARE(reply.error().name(), QLatin1String(GeoclueNames::ErrorNotAvailable));
    QCOMPARE(reply.error().message(), QStringLiteral("no fix"));
    QCOMPARE(used, 4);
    QCOMPARE(visible, 5);
    QCOMPARE(usedPrn.numbers(), (QList<qint32> {1, 2}));
    QCOMPARE(satellites.satellites().size(), 1);
    QCOMPARE(satellites.satellites().first().satelliteIdentifier(), 9);
}

// With the right number of arguments, each out parameter is written even if its argument can't be
// converted. A failed conversion gives the type's default value; it neither keeps the old value
// nor makes the reply invalid.
void tst_Proxies::unconvertibleArgumentGivesDefault()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();

    QVERIFY(standIn.setReply(QStringLiteral("GetProviderInfo"),
                             {QStringLiteral("name"), QVariant::fromValue(QList<int> {1, 2})}));
    OrgFreedesktopGeoclueInterface base(StandIn::providerService, StandIn::providerPath, bus);
    QString description = QStringLiteral("untouched");
    const QDBusReply<QString> info = base.GetProviderInfo(description);
    QCOMPARE(info.value(), QStringLiteral("name"));
    // The second argument was a list of integers, which doesn't convert to a string, so
    // "untouched" has been replaced by an empty string.
    QCOMPARE(description, QString());

    // Strings that read as numbers convert; anything else reads as the default.
    // Not a container for a number: the generated blocking forms read it as
    // one, and libdbus aborts (the sources never make blocking calls).
    QVERIFY(standIn.setReply(QStringLiteral("GetPosition"),
                             {7, QStringLiteral("soon"), QStringLiteral("1.5"), QStringLiteral("west"), true, 5}));
    OrgFreedesktopGeocluePositionInterface position(StandIn::providerService, StandIn::providerPath, bus);
    // Where a default of 0 is expected the variable starts at -1, so that the zero proves a write.
    // Latitude can start at 0.0 because 1.5 is expected there.
    int timestamp = -1;
    double latitude = 0.0, longitude = -1.0, altitude = -1.0;
    GeoclueAccuracy acc = GeoclueAccuracy(GeoclueAccuracy::Level(3), 1.0, 1.0);
    QVERIFY(position.GetPosition(timestamp, latitude, longitude, altitude, acc).isValid());
    // Traced through the reply: "soon" is no number and gives 0, "1.5" converts to 1.5, "west"
    // gives 0.0 and true becomes 1.0. The plain 5 is no accuracy structure, so level 3 is replaced
    // by a default accuracy with level None and two zeros. The reply stays valid because its first
    // argument is the integer 7.
    QCOMPARE(timestamp, 0);
    QCOMPARE(latitude, 1.5);
    QCOMPARE(longitude, 0.0);
    QCOMPARE(altitude, 1.0);
    QCOMPARE(acc.level(), GeoclueAccuracy::None);
    QCOMPARE(acc.horizontalAccuracy(), 0.0);
    QCOMPARE(acc.verticalAccuracy(), 0.0);
}

// The replies differ from the declared types in several ways: other basic types, a structure with
// other fields in the last place, and too few arguments. The two structure rows have the right
// number of arguments, so only a look inside the last one reveals the mismatch.
void tst_Proxies::typedReplyOfAnotherShapeIsAnError_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariantList>("reply");

    QTest::newRow("position as strings") << "GetPosition" << QVariantList {QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("position, accuracy (ii)") << "GetPosition"
                                             << QVariantList {7, 0, 1.0, 2.0, 3.0, QVariant::fromValue(Pair {1, 2})};
    QTest::newRow("satellite, a(ii)") << "GetSatellite"
                                      << QVariantList {0, 1, 1, QVariant::fromValue(QList<int> {1}),
                                                       QVariant::fromValue(QList<Pair> {{1, 2}})};
    QTest::newRow("satellite, too few") << "GetSatellite" << QVariantList {0, 1};
}

// A typed pending reply compares the whole signature with its template arguments, unlike the
// blocking forms, which check the first value only. The asynchronous form is tested first, then
// the blocking form is run on the same reply.
void tst_Proxies::typedReplyOfAnotherShapeIsAnError()
{
    QFETCH(QString, member);
    QFETCH(QVariantList, reply);

    QVERIFY(standIn.setReply(member, reply));
    const QDBusConnection bus = QDBusConnection::sessionBus();
    OrgFreedesktopGeocluePositionInterface position(StandIn::providerService, StandIn::providerPath, bus);
    OrgFreedesktopGeoclueSatelliteInterface satellite(StandIn::providerService, StandIn::providerPath, bus);

    if (member == QLatin1String("GetPosition")) {
        // Assigning to the typed reply sets the types to expect. An answer of another shape is
        // then turned into an InvalidSignature error, although the service itself reported none.
        QDBusPendingReply<int, int, double, double, double, GeoclueAccuracy> typed = position.GetPosition();
        typed.waitForFinished();
        QVERIFY(typed.isError());
        QCOMPARE(typed.error().type(), QDBusError::InvalidSignature);
        // Reading an argument from the failed reply is allowed and gives a default-constructed
        // value, here an accuracy with level None.
        QCOMPARE(typed.argumentAt<5>().level(), GeoclueAccuracy::None);

        int timestamp = 0;
        double latitude = 0, longitude = 0, altitude = 0;
        GeoclueAccuracy acc;
        // The result isn't compared; the call only has to return. In the (ii) row the reply has
        // six arguments, so the blocking form does try to read the mismatched structure as an
        // accuracy. In the row with two strings the count differs and the out parameters are left
        // alone.
        position.GetPosition(timestamp, latitude, longitude, altitude, acc);
    } else {
        QDBusPendingReply<int, int, int, GeoclueSatelliteNumbers, GeoclueSatelliteList> typed = satellite.GetSatellite();
        typed.waitForFinished();
        QVERIFY(typed.isError());
        QVERIFY(typed.argumentAt<4>().satellites().isEmpty());

        // The same for the satellite form: the a(ii) row has all five arguments and reaches the
        // conversion of the list, the row with two arguments doesn't.
        int used = 0, visible = 0;
        GeoclueSatelliteNumbers usedPrn;
        GeoclueSatelliteList satellites;
        satellite.GetSatellite(used, visible, usedPrn, satellites);
    }
}

// The signal and slot columns hold the strings made by SIGNAL() and SLOT(). Qt matches them by the
// text of the type names and doesn't see through typedefs, so the spelling, such as qint32, must
// agree with the declarations. The received column lists the values as Receiver flattens them, not
// as they were sent.
void tst_Proxies::signalConnectionsResolveAndDeliver_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QVariantList>("received");

    // Six arguments go out and eight values are expected, with Detailed arriving as 6. The
    // vertical accuracy is NaN, to show that an unknown value survives the trip over the bus.
    QTest::newRow("position")
        << "org.freedesktop.Geoclue.Position"
        << QByteArray(SIGNAL(PositionChanged(qint32,qint32,double,double,double,GeoclueAccuracy)))
        << QByteArray(SLOT(positionChanged(qint32,qint32,double,double,double,GeoclueAccuracy)))
        << QVariantList {3, 1700000000, 48.5, 2.25, 0.0, QVariant::fromValue(GeoclueAccuracy(GeoclueAccuracy::Detailed, 4.5, qQNaN()))}
        << QVariantList {3, 1700000000, 48.5, 2.25, 0.0, 6, 4.5, qQNaN()};
    QTest::newRow("velocity")
        << "org.freedesktop.Geoclue.Velocity"
        << QByteArray(SIGNAL(VelocityChanged(qint32,qint32,double,double,double)))
        << QByteArray(SLOT(velocityChanged(qint32,qint32,double,double,double)))
        << QVariantList {1, 5, 10.0, 90.0, 0.5} << QVariantList {1, 5, 10.0, 90.0, 0.5};

    // Two satellites are sent but only number 5 is listed as used, so the nested lists must arrive
    // as {5} and {5, 12}. The used numbers leave as a plain QList<int> and are read as
    // GeoclueSatelliteNumbers.
    QGeoSatelliteInfo five;
    five.setSatelliteIdentifier(5);
    QGeoSatelliteInfo twelve;
    twelve.setSatelliteIdentifier(12);
    QTest::newRow("satellite")
        << "org.freedesktop.Geoclue.Satellite"
        << QByteArray(SIGNAL(SatelliteChanged(qint32,qint32,qint32,GeoclueSatelliteNumbers,GeoclueSatelliteList)))
        << QByteArray(SLOT(satelliteChanged(qint32,qint32,qint32,GeoclueSatelliteNumbers,GeoclueSatelliteList)))
        << QVariantList {9, 1, 2, QVariant::fromValue(QList<int> {5}),
                         QVariant::fromValue(GeoclueSatelliteList({five, twelve}))}
        << QVariantList {9, 1, 2, QVariantList {5}, QVariantList {5, 12}};
    QTest::newRow("provider")
        << "org.freedesktop.Geoclue.MasterClient"
        << QByteArray(SIGNAL(PositionProviderChanged(QString,QString,QString,QString)))
        << QByteArray(SLOT(positionProviderChanged(QString,QString,QString,QString)))
        << QVariantList {QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("s"), QStringLiteral("/p")}
        << QVariantList {QStringLiteral("n"), QStringLiteral("d"), QStringLiteral("s"), QStringLiteral("/p")};
}

void tst_Proxies::signalConnectionsResolveAndDeliver()
{
    QFETCH(QString, interface);
    QFETCH(QByteArray, signal);
    QFETCH(QByteArray, slot);
    QFETCH(QVariantList, args);
    QFETCH(QVariantList, received);

    const QDBusConnection bus = QDBusConnection::sessionBus();
    OrgFreedesktopGeocluePositionInterface position(StandIn::providerService, StandIn::providerPath, bus);
    OrgFreedesktopGeoclueVelocityInterface velocity(StandIn::providerService, StandIn::providerPath, bus);
    OrgFreedesktopGeoclueSatelliteInterface satellite(StandIn::providerService, StandIn::providerPath, bus);
    OrgFreedesktopGeoclueMasterClientInterface client(StandIn::providerService, StandIn::providerPath, bus);
    QDBusAbstractInterface *proxies[] = {&position, &velocity, &satellite, &client};
    QDBusAbstractInterface *proxy = nullptr;
    // Picks the one proxy whose D-Bus interface the row names. A name that matches none leaves the
    // pointer null, which the check after the loop reports.
    for (QDBusAbstractInterface *candidate : proxies) {
        if (candidate->interface() == interface)
            proxy = candidate;
    }
    QVERIFY(proxy);

    Receiver receiver;
    // String connections are resolved at run time: a misspelt or mismatched signature compiles but
    // makes connect() return a false connection. Connecting to a proxy's signal is also what makes
    // QtDBus subscribe to it on the bus.
    QVERIFY(connect(proxy, signal.constData(), &receiver, slot.constData()));
    // A round trip to the bus makes sure the match rule is in place.
    QVERIFY(bus.interface()->isServiceRegistered(StandIn::providerService));

    // Cuts the bare member name out of the SIGNAL() string by dropping the leading code digit and
    // everything from the bracket on. In "2VelocityChanged(..." the bracket is at index 16, so
    // mid(1, 15) gives "VelocityChanged".
    const QString member = QString::fromLatin1(signal.mid(1, signal.indexOf('(') - 1));
    QVERIFY(standIn.emitSignal(StandIn::providerService, StandIn::providerPath, interface, member, args));
    // The signal arrives through the event loop, which this macro keeps running while it waits.
    // Comparing with exactly 1 also catches a signal already delivered twice by then.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.count, 1, EventWithin);
    // Comparing the sizes first keeps the at(i) calls in the loop within range.
    QCOMPARE(receiver.last.size(), received.size());
    for (int i = 0; i < received.size(); ++i) {
        const QVariant &want = received.at(i);
        // NaN is not equal even to itself, so the vertical accuracy in the position row needs its
        // own test. All other values are compared directly.
        if (want.userType() == QMetaType::Double && qIsNaN(want.toDouble()))
            QVERIFY(qIsNaN(receiver.last.at(i).toDouble()));
        else
            QCOMPARE(receiver.last.at(i), want);
    }
}

// Provides a QCoreApplication, which gives QtDBus its event loop without needing a display.
QTEST_GUILESS_MAIN(tst_Proxies)
#include "tst_proxies.moc"
