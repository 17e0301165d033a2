// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geocluesatellitelist.h"
#include "geocluesatellitenumbers.h"
#include "satellitereports.h"
#include "testshapes.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtTest/QtTest>

namespace {

const char Path[] = "/local/SatelliteRecordTest";
const char Interface[] = "local.SatelliteRecordTest";
const char Member[] = "Records";

// Follows the list under test in its structure: read as sent once the
// reader has passed over exactly the list.
const int Sentinel = 77;

// (Xi): the list under test, then the sentinel. Inside a structure QtDBus
// hands every shape over marshalled; as an argument of its own it would turn
// an array of strings into a QStringList.
template <typename List>
QVariant beforeSentinel(const List &list)
{
    QDBusArgument structure;
    structure.beginStructure();
    structure << list << Sentinel;
    structure.endStructure();
    return QVariant::fromValue(structure);
}

// count records numbered from first on, every field its own value.
QList<QGeoSatelliteInfo> records(int first, int count)
{
    QList<QGeoSatelliteInfo> list;
    for (int i = 0; i < count; ++i) {
        QGeoSatelliteInfo satellite;
        satellite.setSatelliteIdentifier(first + i);
        satellite.setSatelliteSystem(expectedSystem(first + i));
        satellite.setAttribute(QGeoSatelliteInfo::Elevation, qreal((first + i) % 90));
        satellite.setAttribute(QGeoSatelliteInfo::Azimuth, qreal((first * 7 + i) % 360));
        satellite.setSignalStrength((first + 3 * i) % 50);
        list.append(satellite);
    }
    return list;
}

// What differs between a record read and the one sent, or "": its system
// included, which a reused record must not keep from an earlier one.
QString difference(const QList<QGeoSatelliteInfo> &read, const QList<QGeoSatelliteInfo> &sent)
{
    if (read.size() != sent.size())
        return QStringLiteral("%1 records, %2 sent").arg(read.size()).arg(sent.size());
    for (int i = 0; i < read.size(); ++i) {
        const QGeoSatelliteInfo &r = read.at(i);
        if (!(r == sent.at(i)) || r.satelliteSystem() != sent.at(i).satelliteSystem())
            return QStringLiteral("record %1 differs").arg(i);
    }
    return QString();
}

} // namespace

// A satellite list read from the wire is its report's records and nothing
// else, also where earlier lists' records are reused, and a list or record
// someone still holds never changes.
class tst_SatelliteRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void readInTheProvidersOrder_data();
    void readInTheProvidersOrder();
    void eachListHoldsItsReport_data();
    void eachListHoldsItsReport();
    void heldListsAndRecordsUnchanged();
    void onlyTheProvidersShapeRead_data();
    void onlyTheProvidersShapeRead();

    void received(const QDBusMessage &message) { messages << message; }

private:
    // The list the reader makes of `sent`, sent through the bus to ourselves.
    QList<QGeoSatelliteInfo> throughTheBus(const QList<QGeoSatelliteInfo> &sent);
    // `value` as this process receives it, or an invalid message.
    QDBusMessage received(const QVariant &value);

    QList<QDBusMessage> messages;
};

void tst_SatelliteRecord::initTestCase()
{
    GeoclueSatelliteNumbers::registerMetaType();
    GeoclueSatelliteList::registerMetaType();
    registerTestShapes();
    QVERIFY(QDBusConnection::sessionBus().connect(QString(), QLatin1String(Path), QLatin1String(Interface),
                                                  QLatin1String(Member), this, SLOT(received(QDBusMessage))));
}

QDBusMessage tst_SatelliteRecord::received(const QVariant &value)
{
    messages.clear();
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(Path), QLatin1String(Interface), QLatin1String(Member));
    signal << value;
    if (!QDBusConnection::sessionBus().send(signal) || !QTest::qWaitFor([this] { return !messages.isEmpty(); }, 10000))
        return QDBusMessage();
    return messages.takeFirst();
}

QList<QGeoSatelliteInfo> tst_SatelliteRecord::throughTheBus(const QList<QGeoSatelliteInfo> &sent)
{
    const QDBusMessage message = received(QVariant::fromValue(GeoclueSatelliteList(sent)));
    if (message.type() == QDBusMessage::InvalidMessage)
        return QList<QGeoSatelliteInfo>() << QGeoSatelliteInfo() << QGeoSatelliteInfo();
    if (message.signature() != QLatin1String("a(iiii)"))
        qWarning("sent as %s", qPrintable(message.signature()));
    GeoclueSatelliteList read;
    message.arguments().first().value<QDBusArgument>() >> read;
    return read.satellites();
}

void tst_SatelliteRecord::readInTheProvidersOrder_data()
{
    QTest::addColumn<bool>("azimuthFirst");
    QTest::addColumn<int>("second");  // the record's second value
    QTest::addColumn<int>("third");   // and its third
    QTest::addColumn<double>("elevation");  // -1000: unset
    QTest::addColumn<double>("azimuth");

    QTest::newRow("documented") << false << 45 << 120 << 45.0 << 120.0;
    QTest::newRow("azimuth first") << true << 120 << 45 << 45.0 << 120.0;
    QTest::newRow("below the horizon") << true << 300 << -5 << -5.0 << 300.0;
    QTest::newRow("the limits") << false << -90 << 360 << -90.0 << 360.0;
    QTest::newRow("mirrored, read as documented") << false << 120 << 45 << -1000.0 << 45.0;
    QTest::newRow("beyond the zenith") << false << 91 << 0 << -1000.0 << 0.0;
    QTest::newRow("negative azimuth") << true << -1 << 10 << 10.0 << -1000.0;
    QTest::newRow("beyond a turn") << false << 10 << 361 << 10.0 << -1000.0;
}

// Elevation and azimuth where they belong, in the order the provider
// writes them; a value outside its range is no value. A record read into
// the place of an earlier one keeps none of its angles.
void tst_SatelliteRecord::readInTheProvidersOrder()
{
    QFETCH(bool, azimuthFirst);
    QFETCH(int, second);
    QFETCH(int, third);
    QFETCH(double, elevation);
    QFETCH(double, azimuth);

    const auto order = azimuthFirst ? GeoclueDialect::RecordOrder::AzimuthElevation
                                    : GeoclueDialect::RecordOrder::ElevationAzimuth;
    for (int round = 0; round < 3; ++round) {
        const QDBusMessage message =
            received(QVariant::fromValue(Records {{12, 40, 200, 30}, {70, second, third, 31}}));
        QCOMPARE(message.signature(), QStringLiteral("a(iiii)"));
        const QList<QGeoSatelliteInfo> read =
            GeoclueSatelliteList::read(message.arguments().first().value<QDBusArgument>(), order).satellites();
        QCOMPARE(read.size(), 2);
        const QGeoSatelliteInfo &satellite = read.at(1);
        const auto angle = [&satellite](QGeoSatelliteInfo::Attribute attribute) {
            return satellite.hasAttribute(attribute) ? satellite.attribute(attribute) : -1000.0;
        };
        QCOMPARE(angle(QGeoSatelliteInfo::Elevation), elevation);
        QCOMPARE(angle(QGeoSatelliteInfo::Azimuth), azimuth);
        QCOMPARE(satellite.satelliteIdentifier(), 70);
        QCOMPARE(satellite.satelliteSystem(), QGeoSatelliteInfo::GLONASS);
        QCOMPARE(satellite.signalStrength(), 31);
    }
}

void tst_SatelliteRecord::eachListHoldsItsReport_data()
{
    QTest::addColumn<QList<int>>("sizes");

    QTest::newRow("the same size") << QList<int> {64, 64, 64, 64, 64};
    // After 64 records, 12 and 3 leave old ones over, and 100 needs more than any list before it.
    QTest::newRow("shorter, then longer") << QList<int> {64, 12, 3, 40, 64, 100};
    QTest::newRow("empty between") << QList<int> {20, 0, 20, 0, 0, 20};
    QTest::newRow("longer than any sky") << QList<int> {300, 300, 10, 300};
}

// Each list is let go before the next is read: the reader may reuse it.
void tst_SatelliteRecord::eachListHoldsItsReport()
{
    QFETCH(QList<int>, sizes);
    int first = 1;
    for (int size : sizes) {
        const QList<QGeoSatelliteInfo> sent = records(first, size);
        const QString d = difference(throughTheBus(sent), sent);
        QVERIFY2(d.isEmpty(), qPrintable(QStringLiteral("report of %1: %2").arg(size).arg(d)));
        // No list is longer than 300, so identifiers of different reports never overlap: 1 to 300,
        // then 1001 to 1300. A record left from an earlier report therefore shows.
        first += 1000;
    }
}

void tst_SatelliteRecord::heldListsAndRecordsUnchanged()
{
    const QList<QGeoSatelliteInfo> firstSent = records(1, 32);
    const QList<QGeoSatelliteInfo> held = throughTheBus(firstSent);
    // Only a copy of the record numbered 505 outlives this line; its list is destroyed at once.
    const QGeoSatelliteInfo record = throughTheBus(records(500, 32)).at(5);
    // Six more reads of the same length give the reader every occasion to write over records still
    // held above.
    for (int i = 0; i < 6; ++i)
        throughTheBus(records(2000 + 100 * i, 32));

    QString d = difference(held, firstSent);
    QVERIFY2(d.isEmpty(), qPrintable(d));
    d = difference({record}, {records(500, 32).at(5)});
    QVERIFY2(d.isEmpty(), qPrintable(d));
}

void tst_SatelliteRecord::onlyTheProvidersShapeRead_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QList<QGeoSatelliteInfo>>("records");

    const WireSatellite r5 {5, 45, 90, 38};
    const WireSatellite r12 {12, 30, 180, 30};
    const QList<int> none;
    const QList<QGeoSatelliteInfo> noRecords;

    QTest::newRow("ai") << beforeSentinel(QList<int> {5, 12}) << "(aii)" << QList<int> {5, 12} << noRecords;
    QTest::newRow("as") << beforeSentinel(QStringList {QStringLiteral("5"), QStringLiteral("12")}) << "(asi)" << none
                        << noRecords;
    QTest::newRow("ad") << beforeSentinel(QList<double> {5.0, 12.5}) << "(adi)" << none << noRecords;
    QTest::newRow("ax") << beforeSentinel(QList<qlonglong> {5, 12}) << "(axi)" << none << noRecords;
    QTest::newRow("av of int32s") << beforeSentinel(QVariantList {5, 12}) << "(avi)" << none << noRecords;
    QTest::newRow("i") << beforeSentinel(5) << "(ii)" << none << noRecords;
    QTest::newRow("a(iiii)") << beforeSentinel(Records {r5, r12}) << "(a(iiii)i)" << none << satellites({r5, r12});
    QTest::newRow("a(siii)")
        << beforeSentinel(QList<StringPrn> {fields(QStringLiteral("5"), 45, 90, 38)}) << "(a(siii)i)" << none
        << noRecords;
    QTest::newRow("a(iiiii)") << beforeSentinel(QList<Five> {{5, 45, 90, 38, 1}}) << "(a(iiiii)i)" << none
                              << noRecords;
    QTest::newRow("av of records")
        << beforeSentinel(QVariantList {QVariant::fromValue(r5), QVariant::fromValue(r12)}) << "(avi)" << none
        << noRecords;
}

// Each reader, given what the list under test holds: only int32s are
// numbers, only (iiii) are records, and either passes over anything else
// whole, so that the sentinel after it reads as sent.
void tst_SatelliteRecord::onlyTheProvidersShapeRead()
{
    QFETCH(QVariant, value);
    QFETCH(QString, signature);
    QFETCH(QList<int>, numbers);
    QFETCH(QList<QGeoSatelliteInfo>, records);

    const QDBusMessage message = received(value);
    QCOMPARE(message.signature(), signature);

    const auto readAs = [&message](auto list, int &sentinel) {
        const QDBusArgument argument = message.arguments().first().value<QDBusArgument>();
        argument.beginStructure();
        argument >> list;
        sentinel = -1;
        if (argument.currentSignature() == QLatin1String("i"))
            argument >> sentinel;
        argument.endStructure();
        return list;
    };
    int sentinel = 0;
    QCOMPARE(readAs(GeoclueSatelliteNumbers({1}), sentinel).numbers(), numbers);
    QCOMPARE(sentinel, Sentinel);
    QCOMPARE(readAs(GeoclueSatelliteList({QGeoSatelliteInfo()}), sentinel).satellites(), records);
    QCOMPARE(sentinel, Sentinel);
}

QTEST_GUILESS_MAIN(tst_SatelliteRecord)
#include "tst_satelliterecord.moc"
