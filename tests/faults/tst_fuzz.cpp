// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "qgeopositioninfosourcegeocluemaster.h"
#include "qgeosatelliteinfosourcegeocluemaster.h"
#include "qtpositioningcompat.h"
#include "standin.h"
#include "testshapes.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusVirtualObject>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <limits>
#include <utility>

namespace {

// A shape no Geoclue report has.
struct Triple {
    double values[3];
};

// Goes out as one structure of three doubles, signature (ddd). The reading operator takes them in
// the same order, and qDBusRegisterMetaType() needs both.
QDBusArgument &operator<<(QDBusArgument &argument, const Triple &triple)
{
    argument.beginStructure();
    argument << triple.values[0] << triple.values[1] << triple.values[2];
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Triple &triple)
{
    argument.beginStructure();
    argument >> triple.values[0] >> triple.values[1] >> triple.values[2];
    argument.endStructure();
    return argument;
}

const QString FuzzService = QStringLiteral("org.example.Geoclue.Fuzz");
const QString FuzzPath = QStringLiteral("/org/example/Geoclue/Fuzz");

// Timestamps and PRNs from here on mark well-formed reports.
const int FirstMark = 1000000000;

} // namespace

// Needed for QVariant::fromValue(Triple), and has to stand at global scope.
Q_DECLARE_METATYPE(Triple)

// Random values, random shapes.
class Fuzzer
{
public:
    // The same seed yields the same run of values, as long as the calls come in the same order. A
    // draw added anywhere shifts all that follow.
    explicit Fuzzer(quint32 seed) : random(seed) {}

    // Gives 0 to bound - 1, so number(20) == 0 is true about once in twenty; bound must be above
    // 0.
    int number(int bound) { return int(random.bounded(bound)); }

    // One value in three is a special one. The rest spread evenly from -500000 to just under
    // 500000: a draw of 0.75 gives 250000, far outside the range of a coordinate.
    double anyDouble()
    {
        static const double specials[] = {qQNaN(), qInf(), -qInf(), std::numeric_limits<double>::max(),
                                          -std::numeric_limits<double>::max(),
                                          std::numeric_limits<double>::denorm_min(), 0.0, -0.0, 90.0, -180.0};
        if (number(3) == 0)
            return specials[number(int(sizeof(specials) / sizeof(*specials)))];
        return (random.generateDouble() - 0.5) * 1e6;
    }

    int anyInt()
    {
        static const int specials[] = {0, -1, 1, 3, 7, std::numeric_limits<int>::min(),
                                       std::numeric_limits<int>::max()};
        if (number(2) == 0)
            return specials[number(int(sizeof(specials) / sizeof(*specials)))];
        // The 32 random bits are taken as an int, so negative values come up as often as others.
        return int(random.generate());
    }

    template <typename T>
    QList<T> listOf(T (Fuzzer::*make)())
    {
        // Mostly short, now and then huge.
        const int size = number(50) == 0 ? 20000 + number(80000) : number(12);
        QList<T> list;
        list.reserve(size);
        for (int i = 0; i < size; ++i)
            list.append((this->*make)());
        return list;
    }

    // Braces evaluate their elements from left to right, unlike function arguments, so the draws
    // keep their order and a seed gives the same record with any compiler.
    Pair pair() { return {anyInt(), anyInt()}; }
    WireSatellite record() { return {anyInt(), anyInt(), anyInt(), anyInt()}; }
    // One field more than record() has, which makes a near miss of a satellite entry.
    Five longRecord() { return {anyInt(), anyInt(), anyInt(), anyInt(), anyInt()}; }
    // Base 36 gives short strings of digits and letters; 35 becomes "z".
    QString text() { return QString::number(anyInt(), 36); }
    QVariant basic() { return number(2) ? QVariant(anyInt()) : QVariant(anyDouble()); }

    // Picks one of 18 kinds with equal chance. The depth bounds case 16, the only one that calls
    // itself: at depth 3 it wraps a plain int, so at most four variants lie inside each other.
    QVariant value(int depth = 0)
    {
        switch (number(18)) {
        case 0: return anyInt();
        case 1: return anyDouble();
        case 2: return text();
        case 3: return bool(number(2));
        case 4: return QVariant::fromValue(uchar(number(256)));
        case 5: return QVariant::fromValue(qlonglong(random.generate64()));
        case 6: return QVariant::fromValue(uint(random.generate()));
        case 7: return QVariant::fromValue(pair());
        case 8: return QVariant::fromValue(Triple {{anyDouble(), anyDouble(), anyDouble()}});
        case 9: return QVariant::fromValue(record());
        case 10: return QVariant::fromValue(listOf(&Fuzzer::anyInt));
        case 11: return QVariant::fromValue(listOf(&Fuzzer::pair));
        case 12: return QVariant::fromValue(listOf(&Fuzzer::record));
        case 13: return QVariant::fromValue(listOf(&Fuzzer::longRecord));
        case 14: return QStringList(listOf(&Fuzzer::text));
        case 15: return QVariant::fromValue(listOf(&Fuzzer::basic));
        case 16: return QVariant::fromValue(QDBusVariant(depth < 3 ? value(depth + 1) : QVariant(anyInt())));
        default: return QVariant::fromValue(WireAccuracy {anyInt(), anyDouble(), anyDouble()});
        }
    }

    QVariantList arguments()
    {
        QVariantList list;
        // Between 0 and 7 arguments, so the number of them is as arbitrary as their types.
        const int count = number(8);
        for (int i = 0; i < count; ++i)
            list.append(value());
        return list;
    }

    QVariantList wellFormedPosition(int mark)
    {
        // Latitude stays within 89.5 degrees of 0 and longitude within 179.5, so the coordinate is
        // valid and the report has to be published. Altitude and accuracy may still be anything.
        const double latitude = (random.generateDouble() - 0.5) * 179.0;
        const double longitude = (random.generateDouble() - 0.5) * 359.0;
        return {number(2) ? 3 : 7, mark, latitude, longitude, anyDouble(),
                QVariant::fromValue(WireAccuracy {number(7), anyDouble(), anyDouble()})};
    }

    QVariantList wellFormedSatellites(int mark)
    {
        // The mark is the PRN of the first record, because the test identifies a report by the
        // first satellite in its list. Up to 19 random records follow.
        QList<WireSatellite> records {{mark, 10, 20, 30}};
        const int more = number(20);
        for (int i = 0; i < more; ++i)
            records.append(record());
        return {anyInt(), anyInt(), anyInt(), QVariant::fromValue(listOf(&Fuzzer::anyInt)),
                QVariant::fromValue(records)};
    }

private:
    QRandomGenerator random;
};

// The provider the master names: answers every call with a reply of a
// random shape, an error, or now and then nothing. It runs on QtDBus's own
// thread, hence a generator of its own.
class FuzzProvider : public QDBusVirtualObject
{
public:
    explicit FuzzProvider(quint32 seed) : replies(seed) {}

    // Raised on QtDBus's thread and read by the test on its own, hence atomic.
    QAtomicInt calls;

    QString introspect(const QString &) const override { return QString(); }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // False leaves the message to QtDBus; true, returned even when no answer is sent, says
        // that it was dealt with here.
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        calls.ref();
        // Of ten draws, 0 sends an error and 2 stays silent, which leaves the caller to its
        // time-out. A 1 gives a valid fix, but only to "GetPosition"; for other calls it falls
        // through to random arguments like the rest. The 7 used as mark there lies far below
        // FirstMark, so it is not taken for a sent report.
        const int choice = replies.number(10);
        if (choice == 0)
            connection.send(message.createErrorReply(QStringLiteral("org.example.Error"), QStringLiteral("no")));
        else if (choice == 1 && message.member() == QLatin1String("GetPosition"))
            connection.send(message.createReply(replies.wellFormedPosition(7)));
        else if (choice != 2)
            connection.send(message.createReply(replies.arguments()));
        return true;
    }

private:
    Fuzzer replies;
};

class tst_Fuzz : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void randomReportsAndReplies();

private:
    bool sync(QDBusConnection &connection, const QSignalSpy &updates, int mark);
    bool syncSatellites(QDBusConnection &connection, const QSignalSpy &inView, int mark, int timeout = 60000);

    StandIn standIn;
    QTemporaryDir dataDir;
};

void tst_Fuzz::initTestCase()
{
    registerTestShapes();
    qDBusRegisterMetaType<Triple>();
    // Keeps the records the sources load and store in a directory of the test's own; it must be
    // set before they are made.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir.path()));
    QVERIFY(standIn.start());
}

// Signals of one sender arrive in order: once this mark is published,
// everything sent before it has been handled.
bool tst_Fuzz::sync(QDBusConnection &connection, const QSignalSpy &updates, int mark)
{
    QDBusMessage signal = QDBusMessage::createSignal(FuzzPath, StandIn::positionInterface, QStringLiteral("PositionChanged"));
    // The mark travels as the timestamp. It has to be new for each call, or an earlier update
    // would end the wait at once.
    signal.setArguments({3, mark, 1.0, 2.0, 0.0, QVariant::fromValue(WireAccuracy {6, 1.0, 1.0})});
    if (!connection.send(signal))
        return false;
    // A late reply to "GetPosition" may be published after the mark.
    return QTest::qWaitFor([&] {
        // Only the last eight updates are looked at, since the spy keeps growing over the run and
        // this is polled again and again. Eight leave room for replies published after the mark.
        for (int i = updates.size() - 1; i >= 0 && i >= updates.size() - 8; --i) {
            if (updates.at(i).first().value<QGeoPositionInfo>().timestamp().toSecsSinceEpoch() == quint32(mark))
                return true;
        }
        return false;
    }, 60000);
}

bool tst_Fuzz::syncSatellites(QDBusConnection &connection, const QSignalSpy &inView, int mark, int timeout)
{
    QDBusMessage signal = QDBusMessage::createSignal(FuzzPath, StandIn::satelliteInterface, QStringLiteral("SatelliteChanged"));
    // Here the mark is the PRN of the only record, as satellite reports are recognised by their
    // first satellite.
    signal.setArguments({0, 0, 1, QVariant::fromValue(QList<int>()),
                         QVariant::fromValue(QList<WireSatellite> {{mark, 1, 2, 3}})});
    if (!connection.send(signal))
        return false;
    return QTest::qWaitFor([&] {
        for (int i = inView.size() - 1; i >= 0 && i >= inView.size() - 8; --i) {
            const auto list = inView.at(i).first().value<QList<QGeoSatelliteInfo>>();
            // An empty list is a normal report, and first() must not be called on one.
            if (!list.isEmpty() && list.first().satelliteIdentifier() == mark)
                return true;
        }
        return false;
    }, timeout);
}

void tst_Fuzz::randomReportsAndReplies()
{
    // Both variables are optional: one sets the length of the run, the other repeats the messages
    // of a run whose seed was printed.
    const int total = qEnvironmentVariableIsSet("GEOCLUE_FUZZ_MESSAGES")
        ? qEnvironmentVariableIntValue("GEOCLUE_FUZZ_MESSAGES") : 100000;
    const quint32 seed = qEnvironmentVariableIsSet("GEOCLUE_FUZZ_SEED")
        ? quint32(qEnvironmentVariableIntValue("GEOCLUE_FUZZ_SEED")) : 20261220;
    qInfo("%d messages, seed %u", total, seed);
    Fuzzer fuzzer(seed);

    // Two connections have two unique names on the bus. One owns the service the master names;
    // signals from the other come from a sender the sources were not told of.
    QDBusConnection provider = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fuzz-provider"));
    QDBusConnection stranger = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fuzz-stranger"));
    FuzzProvider providerObject(seed + 1);
    QVERIFY(provider.registerService(FuzzService));
    // SubPath brings calls for every path below the root to this one object, FuzzPath among them.
    QVERIFY(provider.registerVirtualObject(QStringLiteral("/"), &providerObject, QDBusConnection::SubPath));
    QVERIFY(standIn.setProvider(QStringLiteral("Fuzz"), QString(), FuzzService, FuzzPath));
    QVERIFY(standIn.setStartAnnouncements(false, 0));

    QGeoPositionInfoSourceGeoclueMaster position;
    QGeoSatelliteInfoSourceGeoclueMaster satellites;
    QSignalSpy updates(&position, &QGeoPositionInfoSource::positionUpdated);
    QSignalSpy inView(&satellites, &QGeoSatelliteInfoSource::satellitesInViewUpdated);
    position.startUpdates();
    satellites.startUpdates();
    // sync() sends its mark only once, so the sources must have got going with the provider first;
    // a mark sent ahead of the subscription would be lost.
    QTRY_VERIFY_WITH_TIMEOUT(providerObject.calls.loadAcquire() >= 4, 10000);
    QVERIFY(sync(provider, updates, FirstMark - 1));

    // These hold the marks of reports that must come through; random messages and those of the
    // barriers are not entered.
    QSet<quint32> sentPositions;
    QSet<int> sentSatellites;
    int mark = FirstMark;
    const QString members[] = {QStringLiteral("PositionChanged"), QStringLiteral("VelocityChanged"),
                               QStringLiteral("SatelliteChanged")};
    const QString interfaces[] = {StandIn::positionInterface, StandIn::velocityInterface, StandIn::satelliteInterface};
    QElapsedTimer elapsed;
    elapsed.start();

    for (int sent = 0; sent < total; ++sent) {
        // The last fifth runs with no provider named: satellites come from anyone.
        if (sent == total * 4 / 5) {
            // Everything sent so far is handled before the provider is withdrawn, or well-formed
            // positions still on their way could be dropped and counted as missing.
            QVERIFY(sync(provider, updates, mark++));
            QVERIFY(standIn.announce(QString(), QString(), QString(), QString(), QString()));
            // Reports sent before the subscription is in place are not for the source.
            QVERIFY(QTest::qWaitFor([&] { return syncSatellites(provider, inView, mark++, 50); }, 10000));
        }
        // Once no provider is named, positions can no longer serve as marks, and the barriers go
        // over to satellite reports.
        const bool named = sent < total * 4 / 5;

        const int kind = fuzzer.number(3);
        // One signal in twenty has a foreign path. In one of ten the interface is drawn anew,
        // which hits the right one a third of the time, so one in fifteen does not fit its member.
        QDBusMessage signal = QDBusMessage::createSignal(
            fuzzer.number(20) == 0 ? QStringLiteral("/elsewhere") : FuzzPath,
            fuzzer.number(10) == 0 ? interfaces[fuzzer.number(3)] : interfaces[kind], members[kind]);
        const int shape = fuzzer.number(4);
        // Only a report that the source is bound to accept is marked: valid content, the right
        // path and interface, and a named provider. For satellites the path stops mattering once
        // no provider is named.
        if (shape == 0 && kind == 0 && named && signal.path() == FuzzPath && signal.interface() == StandIn::positionInterface) {
            signal.setArguments(fuzzer.wellFormedPosition(mark));
            sentPositions.insert(quint32(mark++));
        } else if (shape == 0 && kind == 2 && signal.interface() == StandIn::satelliteInterface
                   && (signal.path() == FuzzPath || !named)) {
            signal.setArguments(fuzzer.wellFormedSatellites(mark));
            sentSatellites.insert(mark++);
        } else {
            signal.setArguments(fuzzer.arguments());
        }
        // A stranger never sends a shape 0 message, so marked reports come from the provider's
        // connection, in order with the barriers that are sent over it.
        QDBusConnection &from = fuzzer.number(8) == 0 && !(shape == 0) ? stranger : provider;
        QVERIFY2(from.send(signal), qPrintable(from.lastError().message()));
        // At 999, 1999 and so on the loop waits for the sources to catch up. This bounds the queue
        // and narrows a failure down to the last thousand messages.
        if (sent % 1000 == 999) {
            position.requestUpdate(1000);  // another "GetPosition" for a random reply
            QVERIFY2(named ? sync(provider, updates, mark++) : syncSatellites(provider, inView, mark++),
                     qPrintable(QStringLiteral("reports stopped arriving after %1 messages").arg(sent + 1)));
        }
    }
    // The last reports must be handled before the spies are read below.
    QVERIFY(syncSatellites(provider, inView, mark++));

    QSet<quint32> receivedPositions;
    for (const QList<QVariant> &update : std::as_const(updates))
        receivedPositions.insert(quint32(update.first().value<QGeoPositionInfo>().timestamp().toSecsSinceEpoch()));
    QSet<int> receivedSatellites;
    for (const QList<QVariant> &report : std::as_const(inView)) {
        const auto list = report.first().value<QList<QGeoSatelliteInfo>>();
        if (!list.isEmpty())
            receivedSatellites.insert(list.first().satelliteIdentifier());
    }

    qInfo("%d messages in %lld ms: %d well-formed positions, %d well-formed satellite reports; provider answered %d calls",
          total, elapsed.elapsed(), int(sentPositions.size()), int(sentSatellites.size()), providerObject.calls.loadAcquire());
    // Guards against a run that passes because hardly anything had to arrive. Of 100000 messages
    // some 5900 should be marked positions and 7500 marked satellite reports; more than 2500 of
    // each are asked for.
    QVERIFY(sentPositions.size() > total / 40);
    QVERIFY(sentSatellites.size() > total / 40);
    // Only sent marks that never arrived count. Extra ones, from barriers or replies to
    // "GetPosition", drop out of the difference.
    QCOMPARE((sentPositions - receivedPositions).size(), 0);
    QCOMPARE((sentSatellites - receivedSatellites).size(), 0);
}

QTEST_GUILESS_MAIN(tst_Fuzz)
#include "tst_fuzz.moc"
