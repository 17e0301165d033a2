/*
 * Sends lists of satellite records over the session bus to the test object itself and checks that
 * what is read back equals what was sent. records() builds the input, throughTheBus() sends it as
 * a signal and reads the message that received() stored, and difference() compares the two lists.
 * The marshalling must be registered and the signal connected, as initTestCase() does, before a
 * list can make the trip.
 */
#include "satelliterecord.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtTest/QtTest>

namespace {

const char Path[] = "/local/SatelliteRecordTest";
const char Interface[] = "local.SatelliteRecordTest";
const char Member[] = "Records";

// count records numbered from first on, every field its own value.
QList<QGeoSatelliteInfo> records(int first, int count)
{
    QList<QGeoSatelliteInfo> list;
    for (int i = 0; i < count; ++i) {
        QGeoSatelliteInfo satellite;
        satellite.setSatelliteIdentifier(first + i);
        // The remainders keep the values in range for long lists. Record 1001 as the first of its
        // list gets elevation 1001 % 90 = 11, azimuth 7007 % 360 = 167 and signal strength 1001 %
        // 50 = 1.
        satellite.setAttribute(QGeoSatelliteInfo::Elevation, qreal((first + i) % 90));
        satellite.setAttribute(QGeoSatelliteInfo::Azimuth, qreal((first * 7 + i) % 360));
        satellite.setSignalStrength((first + 3 * i) % 50);
        list.append(satellite);
    }
    return list;
}

// What differs between a record read and the one sent, or "".
QString difference(const QList<QGeoSatelliteInfo> &read, const QList<QGeoSatelliteInfo> &sent)
{
    if (read.size() != sent.size())
        return QStringLiteral("%1 records, %2 sent").arg(read.size()).arg(sent.size());
    for (int i = 0; i < read.size(); ++i) {
        const QGeoSatelliteInfo &r = read.at(i);
        // records() sets no satellite system, so a read record that has one holds something its
        // report did not send.
        if (!(r == sent.at(i)) || r.satelliteSystem() != QGeoSatelliteInfo::Undefined)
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
    void eachListHoldsItsReport_data();
    void eachListHoldsItsReport();
    void heldListsAndRecordsUnchanged();

    void received(const QDBusMessage &message) { messages << message; }

private:
    // The list the reader makes of `sent`, sent through the bus to ourselves.
    QList<QGeoSatelliteInfo> throughTheBus(const QList<QGeoSatelliteInfo> &sent);

    QList<QDBusMessage> messages;
};

void tst_SatelliteRecord::initTestCase()
{
    registerSatelliteMarshalling();
    QVERIFY(QDBusConnection::sessionBus().connect(QString(), QLatin1String(Path), QLatin1String(Interface),
                                                  QLatin1String(Member), this, SLOT(received(QDBusMessage))));
}

QList<QGeoSatelliteInfo> tst_SatelliteRecord::throughTheBus(const QList<QGeoSatelliteInfo> &sent)
{
    // Drops what an earlier call may have left, so that takeFirst() below gets the message of this
    // send.
    messages.clear();
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(Path), QLatin1String(Interface), QLatin1String(Member));
    signal << QVariant::fromValue(sent);
    // A failed trip gives two default records. No test sends exactly two, so difference() reports
    // it, also for an empty report, where an empty list would pass as success.
    if (!QDBusConnection::sessionBus().send(signal) || !QTest::qWaitFor([this] { return !messages.isEmpty(); }, 10000))
        return QList<QGeoSatelliteInfo>() << QGeoSatelliteInfo() << QGeoSatelliteInfo();
    const QDBusMessage message = messages.takeFirst();
    if (message.signature() != QLatin1String("a(iiii)"))
        qWarning("sent as %s", qPrintable(message.signature()));
    QList<QGeoSatelliteInfo> read;
    message.arguments().first().value<QDBusArgument>() >> read;
    return read;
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

QTEST_GUILESS_MAIN(tst_SatelliteRecord)
#include "tst_satelliterecord.moc"
