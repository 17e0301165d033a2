// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geoclueaccuracy.h"
#include "orgfreedesktopgeoclueinterface.h"
#include "orgfreedesktopgeocluesatelliteinterface.h"
#include "satellitereports.h"
#include "standin.h"
#include "wireshapes.h"

#include <QtDBus/QDBusMetaType>
#include <QtTest/QtTest>

namespace {

bool sameDouble(double a, double b)
{
    return (qIsNaN(a) && qIsNaN(b)) || a == b;
}

} // namespace

class tst_WireTypes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void defaultAccuracy();
    void accuracyRoundTrip_data();
    void accuracyRoundTrip();
    void satelliteListReplacesContents();
    void optionsGoOutAsDictionary_data();
    void optionsGoOutAsDictionary();

private:
    // One instance serves all tests; init() resets it before each row, so a scripted reply or
    // recorded call is not meant to outlive its test.
    StandIn standIn;
};

void tst_WireTypes::initTestCase()
{
    GeoclueAccuracy::registerMetaType();
    GeoclueSatelliteNumbers::registerMetaType();
    GeoclueSatelliteList::registerMetaType();
    // The plain wire records are sent as they are and read back as the Geoclue types, so the
    // reading side is tested apart from its own writing side.
    registerWireShapes();
    QVERIFY(standIn.start());
}

void tst_WireTypes::init()
{
    QVERIFY(standIn.reset());
}

void tst_WireTypes::defaultAccuracy()
{
    const GeoclueAccuracy accuracy;
    QCOMPARE(accuracy.level(), GeoclueAccuracy::None);
    QCOMPARE(accuracy.horizontalAccuracy(), 0.0);
    QCOMPARE(accuracy.verticalAccuracy(), 0.0);
}

void tst_WireTypes::accuracyRoundTrip_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<double>("horizontal");
    QTest::addColumn<double>("vertical");

    QTest::newRow("detailed") << 6 << 4.5 << 12.0;
    QTest::newRow("intermediate level kept") << 3 << 100.0 << 0.0;
    // NaN is the row that needs sameDouble().
    QTest::newRow("no accuracies") << 0 << qQNaN() << qQNaN();
    // The level must come back as 42, neither clamped nor mapped to a known level, and the
    // negative and infinite accuracies must pass as they are.
    QTest::newRow("level beyond Geoclue's") << 42 << -1.0 << qInf();
}

void tst_WireTypes::accuracyRoundTrip()
{
    QFETCH(int, level);
    QFETCH(double, horizontal);
    QFETCH(double, vertical);

    GeoclueAccuracy sent;
    sent.setLevel(GeoclueAccuracy::Level(level));
    sent.setHorizontalAccuracy(horizontal);
    sent.setVerticalAccuracy(vertical);
    // Two ints, three doubles and the accuracy struct make up the signature "iiddd(idd)" checked
    // below; the accuracy is the sixth value, hence index 5.
    QVERIFY(standIn.setReply(QStringLiteral("GetPosition"),
                             {7, 0, 1.0, 2.0, 3.0, QVariant::fromValue(sent)}));

    // A plain message is used, not a proxy, so that the raw reply and its signature can be
    // examined.
    QDBusMessage call = QDBusMessage::createMethodCall(QString(StandIn::providerService), QString(StandIn::providerPath),
                                                       StandIn::positionInterface,
                                                       QStringLiteral("GetPosition"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(reply.signature(), QStringLiteral("iiddd(idd)"));

    // A struct arrives still marshalled, and the cast runs the type's own reading operator on it.
    const GeoclueAccuracy received = qdbus_cast<GeoclueAccuracy>(reply.arguments().at(5));
    QCOMPARE(int(received.level()), level);
    QVERIFY(sameDouble(received.horizontalAccuracy(), horizontal));
    QVERIFY(sameDouble(received.verticalAccuracy(), vertical));
}

void tst_WireTypes::satelliteListReplacesContents()
{
    const QList<WireSatellite> records {{12, 45, 270, 38}, {3, -5, 10, 0}, {7, 90, 0, -1}};
    // The first value becomes the method's return value; the other four fill the out-parameters,
    // in order.
    QVERIFY(standIn.setReply(QStringLiteral("GetSatellite"),
                             {0, 2, 3, QVariant::fromValue(QList<int> {12, 3}), QVariant::fromValue(records)}));

    OrgFreedesktopGeoclueSatelliteInterface satellite(QString(StandIn::providerService), QString(StandIn::providerPath),
                                                      QDBusConnection::sessionBus());
    // Neither start value can pass for the expected 2 and 3, so an out-parameter left untouched is
    // noticed.
    int used = -1;
    int visible = -1;
    // Filled beforehand: reading that appended to the list would give four numbers, not {12, 3}.
    GeoclueSatelliteNumbers usedPrn({99, 98});
    QList<QGeoSatelliteInfo> old;
    // Five old entries against three arriving ones: appending would leave eight and overwriting in
    // place five, while replacing leaves three.
    for (int i = 0; i < 5; ++i) {
        old.append(QGeoSatelliteInfo());
        old.last().setSatelliteIdentifier(100 + i);
    }
    GeoclueSatelliteList satellites(old);
    const QDBusReply<int> reply = satellite.GetSatellite(used, visible, usedPrn, satellites);
    QVERIFY(reply.isValid());
    QCOMPARE(used, 2);
    QCOMPARE(visible, 3);
    // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
    QCOMPARE(usedPrn.numbers(), (QList<qint32> {12, 3}));
    // A wrong size ends the test here, which keeps the indexes in the loop below within the list.
    QCOMPARE(satellites.satellites().size(), records.size());
    for (int i = 0; i < records.size(); ++i) {
        const QGeoSatelliteInfo &info = satellites.satellites().at(i);
        QCOMPARE(info.satelliteIdentifier(), records.at(i).prn);
        QCOMPARE(info.attribute(QGeoSatelliteInfo::Elevation), qreal(records.at(i).elevation));
        QCOMPARE(info.attribute(QGeoSatelliteInfo::Azimuth), qreal(records.at(i).azimuth));
        QCOMPARE(info.signalStrength(), records.at(i).snr);
        // The old records' systems are not kept: the number gives it.
        QCOMPARE(info.satelliteSystem(), expectedSystem(records.at(i).prn));
    }
}

void tst_WireTypes::optionsGoOutAsDictionary_data()
{
    QTest::addColumn<QVariantMap>("options");
    QTest::addColumn<QJsonArray>("recorded");

    QTest::newRow("update interval")
        << QVariantMap {{QStringLiteral("UpdateInterval"), 1000}}
        << QJsonArray {QJsonObject {{QStringLiteral("UpdateInterval"),
                                     QJsonObject {{QStringLiteral("variant"), QStringLiteral("i")},
                                                  {QStringLiteral("value"), 1000}}}}};
    // An empty dictionary is still one argument, so an array holding one empty object is expected
    // and not an empty array.
    QTest::newRow("empty") << QVariantMap() << QJsonArray {QJsonObject()};
}

void tst_WireTypes::optionsGoOutAsDictionary()
{
    QFETCH(QVariantMap, options);
    QFETCH(QJsonArray, recorded);

    OrgFreedesktopGeoclueInterface provider(QString(StandIn::providerService), QString(StandIn::providerPath),
                                            QDBusConnection::sessionBus());
    provider.SetOptions(options).waitForFinished();

    const QVector<StandInCall> calls = standIn.callsTo(QStringLiteral("SetOptions"));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().signature, QStringLiteral("a{sv}"));
    QCOMPARE(calls.first().args, recorded);
}

QTEST_GUILESS_MAIN(tst_WireTypes)
#include "tst_wiretypes.moc"
