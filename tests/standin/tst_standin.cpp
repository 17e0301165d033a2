// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "standin.h"
#include "testwaits.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <limits>
#include <utility>

// A structure of the test's own, to send shapes the stand-in knows nothing of.
struct Pair
{
    int number = 0;
    QString text;
};
// This lets a QVariant hold a Pair and gives it the type id that describe() compares with. Sending
// one over D-Bus also needs the two streaming operators and the registration in initTestCase().
Q_DECLARE_METATYPE(Pair)

QDBusArgument &operator<<(QDBusArgument &argument, const Pair &pair)
{
    // The begin and end calls make the two members one structure, signature (is). Without them an
    // int and a string would go out as two separate values, and describe() would not find the
    // shape it looks for.
    argument.beginStructure();
    argument << pair.number << pair.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Pair &pair)
{
    // Members must be read in the order in which the other operator wrote them, number and then
    // text, since the stream carries types but no member names.
    argument.beginStructure();
    argument >> pair.number >> pair.text;
    argument.endStructure();
    return argument;
}

namespace {

const QString providerChanged = QStringLiteral("PositionProviderChanged");
// The error name controlErrors() expects for each refused control call. An error that D-Bus itself
// raises, such as one for a method that does not exist, has another name and so fails the test.
const QString controlError = QStringLiteral("local.GeoclueStandIn.Error");
// Name, description, service and path, in the order of the arguments of PositionProviderChanged.
// positionStartAnnounces() compares the signal with this list when a row sets no provider of its
// own.
const QStringList defaultProvider{QStringLiteral("StandIn"), QStringLiteral("Stand-in provider"),
                                  StandIn::providerService, StandIn::providerPath};

QDBusConnection bus()
{
    // This is the process-wide shared connection, so calls made through it have one and the same
    // unique sender name. recordsCalls() and countsReferences() rely on that when they compare
    // with baseService().
    return QDBusConnection::sessionBus();
}

// Sends one method call and blocks until the answer, an error or the time-out; -1 takes the
// library's default time-out. A failure comes back as an error message, so callers check type() or
// errorName(). Signals that arrive meanwhile reach a Collector only once the event loop runs
// again.
QDBusMessage call(const QString &service, const QString &path, const QString &interface,
                  const QString &member, const QVariantList &args = {}, int timeoutMs = -1)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, member);
    message.setArguments(args);
    return bus().call(message, QDBus::Block, timeoutMs);
}

QString createClient()
{
    const QDBusMessage reply =
        call(StandIn::masterService, StandIn::masterPath, StandIn::masterInterface, QStringLiteral("Create"));
    // value(0) and the cast fall back to default values, so a reply without an object path gives
    // an empty string here instead of a crash, and the caller's comparison then fails.
    return qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path();
}

// A sent value and the argument that arrives for it, in one comparable form.
QString describe(const QVariant &value)
{
    // The two sides differ in type even when the data is the same: a sent Pair is still a Pair in
    // its QVariant, while QtDBus hands over a received structure as an unread QDBusArgument. Both
    // must end in the same text, so Pair{1, "x"} gives "pair 1 x" on either side.
    const int type = value.userType();
    if (type == qMetaTypeId<QDBusVariant>())
        return QStringLiteral("variant ") + describe(qvariant_cast<QDBusVariant>(value).variant());
    // Only the two shapes the tests send are unpacked, and the result goes through describe()
    // again as an ordinary value. Any other signature becomes a text that no sent value produces,
    // so the comparison fails and shows what arrived. A new structure in a data row needs a branch
    // here.
    if (type == qMetaTypeId<QDBusArgument>()) {
        const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
        const QString signature = argument.currentSignature();
        if (signature == QLatin1String("(is)"))
            return describe(QVariant::fromValue(qdbus_cast<Pair>(argument)));
        if (signature == QLatin1String("a(is)"))
            return describe(QVariant::fromValue(qdbus_cast<QList<Pair>>(argument)));
        return QStringLiteral("unexpected ") + signature;
    }
    if (type == qMetaTypeId<Pair>()) {
        const Pair pair = value.value<Pair>();
        return QStringLiteral("pair %1 %2").arg(pair.number).arg(pair.text);
    }
    // Only the length counts here, which is enough for the one list the rows send: an empty one,
    // described as "0 pairs" on both sides.
    if (type == qMetaTypeId<QList<Pair>>())
        return QStringLiteral("%1 pairs").arg(value.value<QList<Pair>>().size());
    if (type == qMetaTypeId<QDBusObjectPath>())
        return QStringLiteral("path ") + qvariant_cast<QDBusObjectPath>(value).path();
    if (type == QMetaType::QStringList)
        return QStringLiteral("strings ") + value.toStringList().join(QLatin1Char(','));
    // The type name is part of the text so that values which print alike stay different: the int 5
    // gives "int 5", the string "5" gives "QString 5".
    return QString::fromLatin1(value.typeName()) + QLatin1Char(' ') + value.toString();
}

QStringList describeAll(const QVariantList &values)
{
    QStringList result;
    for (const QVariant &value : values)
        result.append(describe(value));
    return result;
}

// Provider announcements, junk positions and the reply to PositionStart, in
// arrival order.
QStringList announcementEvents(const QVector<QDBusMessage> &messages)
{
    QStringList events;
    for (const QDBusMessage &message : messages) {
        // The reply to PositionStart is put into the same list by positionStartAnnounces().
        // Whatever is not a signal counts as that reply, an error included.
        if (message.type() != QDBusMessage::SignalMessage)
            events.append(QStringLiteral("reply"));
        else if (message.member() == QLatin1String("PositionChanged"))
            events.append(QStringLiteral("junk %1").arg(message.arguments().value(0).toInt()));
        else if (message.arguments() == QVariantList{QString(), QString(), QString(), QString()})
            events.append(QStringLiteral("(empty)"));
        else
            events.append(message.arguments().value(0).toString());
    }
    return events;
}

QVariantList strings(const QStringList &list)
{
    // QDBusMessage::arguments() holds one QVariant for each string. Putting the whole QStringList
    // into a single QVariant would give a list of length one that never equals four arguments.
    QVariantList result;
    for (const QString &text : list)
        result.append(text);
    return result;
}

} // namespace

// Keeps what it receives, whatever its signature, and when it came.
class Collector : public QObject
{
    Q_OBJECT
public:
    // The clock runs from construction because received() reads it for each message. Tests that
    // check times restart it at the event they measure from.
    Collector() { clock.start(); }

    // messages and arrivalMs grow together in received(), so arrivalMs[i] is the time of
    // messages[i]. Whoever clears just one of them, as periodicReports() does near its end, can no
    // longer pair them by index.
    QVector<QDBusMessage> messages;
    QVector<qint64> arrivalMs;
    QElapsedTimer clock;

    QVector<QDBusMessage> withMember(const QString &member) const
    {
        QVector<QDBusMessage> result;
        for (const QDBusMessage &message : messages) {
            if (message.member() == member)
                result.append(message);
        }
        return result;
    }

public slots:
    // A slot whose only parameter is a QDBusMessage gets the whole message from QtDBus without its
    // arguments being matched against a signature. A slot with typed parameters would miss signals
    // of an unexpected shape, which are part of what is tested.
    void received(const QDBusMessage &message)
    {
        messages.append(message);
        arrivalMs.append(clock.elapsed());
    }
};

class tst_StandIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void exitCodes_data();
    void exitCodes();
    void createCountsClients();
    void recordsCalls_data();
    void recordsCalls();
    void positionStartAnnounces_data();
    void positionStartAnnounces();
    void announceReachesClients();
    void replies_data();
    void replies();
    void delaysReplies();
    void emitsSignals_data();
    void emitsSignals();
    void servicesComeAndGo();
    void controlErrors_data();
    void controlErrors();
    void firstFix_data();
    void firstFix();
    void periodicReports_data();
    void periodicReports();
    void countsReferences();
    void killedServiceAnswersNoMore();
    void oneProcessPerName();

private:
    StandIn m_standIn;
};

void tst_StandIn::initTestCase()
{
    // Registration tells QtDBus how to marshal these types and must come before the first message
    // that carries one. The list needs its own, since its signature a(is) has to be known even
    // when it holds no element.
    qDBusRegisterMetaType<Pair>();
    qDBusRegisterMetaType<QList<Pair>>();
    QVERIFY(m_standIn.start());
}

void tst_StandIn::init()
{
    // If the reset fails here, Qt Test does not run the test function or row that follows, so no
    // test works on settings left over from another.
    QVERIFY(m_standIn.reset());
}

void tst_StandIn::exitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("busAddress");
    // The expected codes are 0 for help, 1 for arguments or setup calls that are refused, 2 when
    // the session bus cannot be reached and 3 when the names are already owned.
    QTest::addColumn<int>("exitCode");

    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << QByteArray() << 0;
    QTest::newRow("no session bus")
        << QStringList() << QByteArray("unix:path=/nonexistent/geoclue-standin-bus") << 2;
    // An empty bus address leaves the environment alone, so this process joins the same bus as
    // m_standIn and asks for names that one already holds.
    QTest::newRow("names taken by the running stand-in") << QStringList() << QByteArray() << 3;
    QTest::newRow("unknown --names")
        << QStringList{QStringLiteral("--names"), QStringLiteral("satellite")} << QByteArray() << 1;
    const QString setup = QStringLiteral("--setup");
    // m_standIn owns the provider's name while these rows run, yet they expect 1 and not 3. So
    // they also check that a bad setup is reported ahead of the conflict over the name.
    const QString alone = QStringLiteral("--names=provider");
    // The first of the two calls is valid and the second is not, which shows that one bad call
    // anywhere in the list is enough to end the process with an error.
    QTest::newRow("--setup with an unknown call")
        << QStringList{alone, setup, QStringLiteral("SetFirstFixDelay 5; Fly 1")} << QByteArray() << 1;
    QTest::newRow("--setup with a malformed argument")
        << QStringList{alone, setup, QStringLiteral("SetJunkPosition yes")} << QByteArray() << 1;
    // This call is well formed, but its delay is negative. controlErrors() has the same refusal
    // over D-Bus; here it has to turn into an exit code.
    QTest::newRow("--setup with a call that fails")
        << QStringList{alone, setup, QStringLiteral("SetReplyDelay GetStatus -1")} << QByteArray() << 1;
    QTest::newRow("unknown --personality")
        << QStringList{QStringLiteral("--personality"), QStringLiteral("tomtom")} << QByteArray() << 1;
    QTest::newRow("--setup with an unknown personality")
        << QStringList{alone, setup, QStringLiteral("SetPersonality tomtom")} << QByteArray() << 1;
}

void tst_StandIn::exitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, busAddress);
    QFETCH(int, exitCode);

    QProcess process;
    if (!busAddress.isEmpty()) {
        // A process environment that is set replaces the inherited one as a whole. It therefore
        // starts as a copy of the current one, with only the bus address changed.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(busAddress));
        process.setProcessEnvironment(environment);
    }
    // The path of the program comes from the environment. If GEOCLUE_STANDIN is unset there is
    // nothing to start, and the wait on the next line fails.
    process.start(QString::fromLocal8Bit(qgetenv("GEOCLUE_STANDIN")), arguments);
    QVERIFY(process.waitForFinished(10000));
    // The exit status is checked first because an exit code means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    // The output is split so that only a whole line "ready." counts. A process that is about to
    // exit must not print it, and that holds for --help as well.
    QVERIFY(!process.readAllStandardOutput().split('\n').contains("ready."));
}

void tst_StandIn::createCountsClients()
{
    QCOMPARE(createClient(), StandIn::clientPath(0));
    QCOMPARE(createClient(), StandIn::clientPath(1));
    // Reset has to do two things here: start the numbering of clients at 0 again and empty the
    // record. That is why the last comparison finds one Create although three were sent.
    QVERIFY(m_standIn.reset());
    QCOMPARE(createClient(), StandIn::clientPath(0));
    QCOMPARE(StandIn::members(m_standIn.calls()), QStringList{QStringLiteral("Create")});
}

void tst_StandIn::recordsCalls_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QByteArray>("recordedArgs");

    // JSON has no numbers for infinity or NaN, so the last row expects the three special doubles
    // to be recorded as strings.
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("requirements")
        << StandIn::masterService << StandIn::clientPath(0) << StandIn::masterClientInterface
        << QStringLiteral("SetRequirements") << QVariantList{6, 0, true, 4} << QStringLiteral("iibi")
        << QByteArray("[6,0,true,4]");
    // A variant is recorded together with the signature of its content. The 1000 in the map thus
    // becomes an object with "i" and 1000, not a bare number.
    QTest::newRow("options")
        << StandIn::providerService << StandIn::providerPath << StandIn::geoclueInterface
        << QStringLiteral("SetOptions")
        << QVariantList{QVariantMap{{QStringLiteral("UpdateInterval"), 1000}}}
        << QStringLiteral("a{sv}")
        << QByteArray(R"([{"UpdateInterval":{"variant":"i","value":1000}}])");
    // Neither the path nor the interface nor the member is one the other tests use, and the call
    // must be recorded all the same. The signature reads as three doubles, a byte, an array of
    // strings and a variant. The raw string needs its own delimiter, json, because the text
    // contains a closing parenthesis followed by a quote, which would end a plain one.
    QTest::newRow("unknown member with odd values")
        << StandIn::masterService << QStringLiteral("/") << QStringLiteral("org.example.Odd")
        << QStringLiteral("Anything")
        << QVariantList{std::numeric_limits<double>::quiet_NaN(), inf, -inf,
                        QVariant::fromValue(uchar(7)),
                        QStringList{QStringLiteral("a"), QStringLiteral("b")},
                        QVariant::fromValue(QDBusVariant(QVariant::fromValue(Pair{1, QStringLiteral("x")})))}
        << QStringLiteral("dddyasv")
        << QByteArray(R"json(["NaN","inf","-inf",7,["a","b"],{"variant":"(is)","value":[1,"x"]}])json");
}

void tst_StandIn::recordsCalls()
{
    QFETCH(QString, service);
    QFETCH(QString, path);
    QFETCH(QString, interface);
    QFETCH(QString, member);
    QFETCH(QVariantList, args);
    QFETCH(QString, signature);
    QFETCH(QByteArray, recordedArgs);

    // The reply is dropped on purpose: an odd call may well be answered with an error, and only
    // the record matters. Since the call blocks until it is answered, the record can be read right
    // after it.
    call(service, path, interface, member, args);

    const QVector<StandInCall> calls = m_standIn.calls();
    QCOMPARE(calls.size(), 1);
    const StandInCall &recorded = calls.first();
    QCOMPARE(recorded.service, service);
    QCOMPARE(recorded.path, path);
    QCOMPARE(recorded.interface, interface);
    QCOMPARE(recorded.member, member);
    // The recorded sender is the caller's unique bus name, not a well-known one.
    QCOMPARE(recorded.sender, bus().baseService());
    QCOMPARE(recorded.signature, signature);
    // Both sides are compared as parsed JSON, so spacing does not matter. JSON does not tell a
    // byte from an int, which is why the signature is checked separately.
    QCOMPARE(recorded.args, QJsonDocument::fromJson(recordedArgs).array());
}

void tst_StandIn::positionStartAnnounces_data()
{
    QTest::addColumn<bool>("emptyFirst");
    // Milliseconds from PositionStart to the provider's announcement. With 0 it comes before the
    // reply, with a positive value after it, and with -1 it does not come.
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("junk");
    QTest::addColumn<QStringList>("provider"); // empty: leave the default
    QTest::addColumn<QStringList>("expected");

    const QString empty = QStringLiteral("(empty)");
    const QString reply = QStringLiteral("reply");
    const QString standIn = QStringLiteral("StandIn");
    const QString junk = QStringLiteral("junk 0");
    QTest::newRow("default: empty before the reply, provider after")
        << true << 20 << false << QStringList() << QStringList{empty, reply, standIn};
    QTest::newRow("both before the reply")
        << true << 0 << false << QStringList() << QStringList{empty, standIn, reply};
    QTest::newRow("only the provider, after the reply")
        << false << 20 << false << QStringList() << QStringList{reply, standIn};
    QTest::newRow("the empty one and never the provider")
        << true << -1 << false << QStringList() << QStringList{empty, reply};
    QTest::newRow("a provider without service and path")
        << true << 20 << false
        << QStringList{QStringLiteral("Other"), QStringLiteral("Other provider"), QString(), QString()}
        << QStringList{empty, reply, QStringLiteral("Other")};
    QTest::newRow("a GPS provider 1.5 s later")
        << true << 1500 << false << QStringList() << QStringList{empty, reply, standIn};
    QTest::newRow("junk after the provider")
        << true << 300 << true << QStringList() << QStringList{empty, reply, standIn, junk};
    // With a delay of 0 the junk position has to come ahead of the reply too, directly behind the
    // provider's announcement. Compared with the row above, only the place of the reply changes.
    QTest::newRow("junk after the provider before the reply")
        << true << 0 << true << QStringList() << QStringList{empty, standIn, junk, reply};
}

void tst_StandIn::positionStartAnnounces()
{
    QFETCH(bool, emptyFirst);
    QFETCH(int, delayMs);
    QFETCH(bool, junk);
    QFETCH(QStringList, provider);
    QFETCH(QStringList, expected);

    // The default row checks that Reset restored what other rows changed.
    if (!emptyFirst || delayMs != 20)
        QVERIFY(m_standIn.setStartAnnouncements(emptyFirst, delayMs));
    if (junk)
        QVERIFY(m_standIn.setJunkPosition(true));
    // The provider column is filled with the default when a row leaves it empty, because the check
    // of the signal's arguments further down needs the expected strings in either case.
    if (!provider.isEmpty())
        QVERIFY(m_standIn.setProvider(provider[0], provider[1], provider[2], provider[3]));
    else
        provider = defaultProvider;

    const QString client = createClient();
    Collector collector;
    // The client has to exist first, as its path is part of the match. The connection has to be
    // made before PositionStart, or announcements sent ahead of the reply would be lost.
    QVERIFY(bus().connect(StandIn::masterService, client, StandIn::masterClientInterface, providerChanged,
                          &collector, SLOT(received(QDBusMessage))));
    QVERIFY(bus().connect(StandIn::masterService, client, StandIn::positionInterface,
                          QStringLiteral("PositionChanged"), &collector,
                          SLOT(received(QDBusMessage))));
    collector.clock.restart();
    // The call must not block. The reply is to take its place among the signals in one list, and
    // with a blocking call it would be in hand before the signals that came ahead of it were
    // delivered.
    QDBusPendingCallWatcher watcher(bus().asyncCall(QDBusMessage::createMethodCall(
        StandIn::masterService, client, StandIn::masterClientInterface, QStringLiteral("PositionStart"))));
    connect(&watcher, &QDBusPendingCallWatcher::finished, &collector,
            [&] { collector.received(watcher.reply()); });

    // The wait ends as soon as the events match, and the limit grows with the delay: 1500 ms gives
    // 6500 ms, while -1 gives 4999 ms. It cannot notice surplus events, hence the second
    // comparison below.
    QTRY_COMPARE_WITH_TIMEOUT(announcementEvents(collector.messages), expected, delayMs + 5000);
    QTest::qWait(100); // and nothing more comes
    QCOMPARE(announcementEvents(collector.messages), expected);
    for (int i = 0; i < collector.messages.size(); ++i) {
        const QDBusMessage &message = collector.messages[i];
        if (message.type() != QDBusMessage::SignalMessage)
            continue;
        if (message.member() == QLatin1String("PositionChanged")) {
            QCOMPARE(message.signature(), QStringLiteral("iiddd(idd)"));
            // For a signal, service() is the unique name of the sender. It is compared with the
            // present owner of the master's name, so a junk position sent from another connection
            // would fail.
            QCOMPARE(message.service(), bus().interface()->serviceOwner(StandIn::masterService).value());
        } else if (!message.arguments().value(0).toString().isEmpty()) {
            QCOMPARE(message.arguments(), strings(provider));
            // Timed from PositionStart, precisely: a GPS provider takes seconds.
            QVERIFY2(collector.arrivalMs[i] >= delayMs,
                     qPrintable(QString::number(collector.arrivalMs[i])));
            // The upper limit leaves 250 ms for scheduling. A delay of 20 must be seen from 20 ms
            // to under 270 ms, and one of 1500 from 1500 ms to under 1750 ms.
            QVERIFY2(collector.arrivalMs[i] < delayMs + 250,
                     qPrintable(QString::number(collector.arrivalMs[i])));
        }
    }
}

void tst_StandIn::announceReachesClients()
{
    const QString first = createClient();
    const QString second = createClient();
    Collector collector;
    // An empty path matches any object, so one collector sees the signals of both clients and can
    // tell them apart by message.path().
    QVERIFY(bus().connect(StandIn::masterService, QString(), StandIn::masterClientInterface,
                          providerChanged, &collector, SLOT(received(QDBusMessage))));

    // An empty client path addresses both clients, while the next call names only the second one.
    // That makes two signals and one more, the three waited for below.
    QVERIFY(m_standIn.announce(QString(), QStringLiteral("All"), QStringLiteral("to all"),
                               QStringLiteral("org.example.All"), QStringLiteral("/all")));
    QVERIFY(m_standIn.announce(second, QStringLiteral("One"), QStringLiteral("to one"),
                               QStringLiteral("org.example.One"), QStringLiteral("/one")));

    QTRY_COMPARE_WITH_TIMEOUT(collector.messages.size(), 3, EventWithin);
    QStringList paths;
    QStringList names;
    for (const QDBusMessage &message : std::as_const(collector.messages)) {
        paths.append(message.path());
        names.append(message.arguments().value(0).toString());
    }
    // The announcement to both goes out in the order in which the clients were created. The extra
    // parentheses keep the preprocessor from taking the commas inside the braces for macro
    // arguments.
    QCOMPARE(paths, (QStringList{first, second, second}));
    QCOMPARE(names, (QStringList{QStringLiteral("All"), QStringLiteral("All"), QStringLiteral("One")}));
}

void tst_StandIn::replies_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("error"); // empty: a reply
    QTest::addColumn<QString>("defaultSignature");

    const QString values = QStringLiteral("values");
    // GetStatus normally answers a single int. Four values of other types show that the set reply
    // replaces the default signature and is not fitted to it.
    QTest::newRow("values of other basic types")
        << StandIn::geoclueInterface << QStringLiteral("GetStatus") << values
        << QVariantList{QStringLiteral("x"), 5, true, 2.5} << QStringLiteral("sibd") << QString()
        << QStringLiteral("i");
    QTest::newRow("no values")
        << StandIn::positionInterface << QStringLiteral("GetPosition") << values << QVariantList()
        << QString() << QString() << QStringLiteral("iiddd(idd)");
    QTest::newRow("values of containers")
        << StandIn::satelliteInterface << QStringLiteral("GetSatellite") << values
        << QVariantList{QVariant::fromValue(Pair{7, QStringLiteral("seven")}),
                        QVariant::fromValue(QDBusVariant(42)), QStringList{QStringLiteral("a")},
                        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/x")))}
        << QStringLiteral("(is)vaso") << QString() << QStringLiteral("iiiaia(iiii)");
    // With no element to look at, the signature has to come from the type of the list alone, so
    // a(is) must survive although the array is empty.
    QTest::newRow("an empty array of structures")
        << StandIn::satelliteInterface << QStringLiteral("GetLastSatellite") << values
        << QVariantList{QVariant::fromValue(QList<Pair>())} << QStringLiteral("a(is)") << QString()
        << QStringLiteral("iiiaia(iiii)");
    // In this mode the two values are the error's name and its message. The signature column stays
    // empty because it is read only for ordinary replies.
    QTest::newRow("error")
        << StandIn::positionInterface << QStringLiteral("GetPosition") << QStringLiteral("error")
        << QVariantList{QStringLiteral("org.example.Failed"), QStringLiteral("it failed")}
        << QString() << QStringLiteral("org.example.Failed") << QStringLiteral("iiddd(idd)");
    QTest::newRow("none")
        << StandIn::velocityInterface << QStringLiteral("GetVelocity") << QStringLiteral("none")
        << QVariantList() << QString() << QStringLiteral("org.freedesktop.DBus.Error.NoReply")
        << QStringLiteral("iiddd");
}

void tst_StandIn::replies()
{
    QFETCH(QString, interface);
    QFETCH(QString, member);
    QFETCH(QString, mode);
    QFETCH(QVariantList, values);
    QFETCH(QString, signature);
    QFETCH(QString, error);
    QFETCH(QString, defaultSignature);

    if (mode == QLatin1String("values"))
        QVERIFY(m_standIn.setReply(member, values));
    else if (mode == QLatin1String("error"))
        QVERIFY(m_standIn.setReplyError(member, values[0].toString(), values[1].toString()));
    else
        QVERIFY(m_standIn.setReplyNone(member));

    const QDBusMessage reply =
        call(StandIn::providerService, StandIn::providerPath, interface, member, {}, 500);
    if (error.isEmpty()) {
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.signature(), signature);
        // Structures arrive as unread arguments, so the lists cannot be compared directly.
        // describeAll() brings both to the same text first.
        QCOMPARE(describeAll(reply.arguments()), describeAll(values));
    } else {
        QCOMPARE(reply.errorName(), error);
        if (mode == QLatin1String("error"))
            QCOMPARE(reply.errorMessage(), values[1].toString());
    }

    // Going back to the default must undo any of the three modes. The second call then has to
    // return the built-in signature whatever the first one got.
    QVERIFY(m_standIn.setReplyDefault(member));
    const QDBusMessage byDefault =
        call(StandIn::providerService, StandIn::providerPath, interface, member);
    QCOMPARE(byDefault.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(byDefault.signature(), defaultSignature);
    // Both calls are recorded, also where the first was answered with an error or not at all.
    QCOMPARE(m_standIn.callsTo(member).size(), 2);
}

void tst_StandIn::delaysReplies()
{
    const int delayMs = 500;
    const QString member = QStringLiteral("GetStatus");
    QVERIFY(m_standIn.setReply(member, {QStringLiteral("late")}));
    QVERIFY(m_standIn.setReplyDelay(member, delayMs));

    QElapsedTimer elapsed;
    // The clock starts before the call is sent, so the time measured includes the whole delay and
    // the lower limit below cannot fail through a late start.
    elapsed.start();
    QDBusPendingCall pending = bus().asyncCall(QDBusMessage::createMethodCall(
        StandIn::providerService, StandIn::providerPath, StandIn::geoclueInterface, member));
    QVERIFY(m_standIn.waitForCall(member)); // recorded on arrival, not when answered
    // This holds only while waitForCall() returns within the 500 ms delay. A shorter delay would
    // make the check depend on the speed of the machine.
    QVERIFY(!pending.isFinished());
    pending.waitForFinished();
    QVERIFY(elapsed.elapsed() >= delayMs);
    QCOMPARE(pending.reply().arguments(), QVariantList{QStringLiteral("late")});

    // Taking the delay away must leave the set values in place: the answer is still "late", but
    // now in less than the 500 ms it took before.
    QVERIFY(m_standIn.setReplyDelay(member, 0));
    elapsed.restart();
    QCOMPARE(call(StandIn::providerService, StandIn::providerPath, StandIn::geoclueInterface, member)
                 .arguments(),
             QVariantList{QStringLiteral("late")});
    QVERIFY(elapsed.elapsed() < delayMs);
}

void tst_StandIn::emitsSignals_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("signature");

    // The i(is) sent here differs from the iiddd(idd) of a real position, which shows that the
    // arguments are passed on without being checked against the signal's usual shape.
    QTest::newRow("from the provider, in a shape of the test's own")
        << StandIn::providerService
        << QVariantList{7, QVariant::fromValue(Pair{1, QStringLiteral("one")})}
        << QStringLiteral("i(is)");
    QTest::newRow("from another sender")
        << QString() << QVariantList{QStringLiteral("not a position")} << QStringLiteral("s");
}

void tst_StandIn::emitsSignals()
{
    QFETCH(QString, from);
    QFETCH(QVariantList, args);
    QFETCH(QString, signature);

    Collector collector;
    // The service is left empty because the second row's signal comes from a connection that owns
    // neither name. A match on the provider's name would not let it through.
    QVERIFY(bus().connect(QString(), StandIn::providerPath, StandIn::positionInterface,
                          QStringLiteral("PositionChanged"), &collector,
                          SLOT(received(QDBusMessage))));
    QVERIFY(m_standIn.emitSignal(from, StandIn::providerPath, StandIn::positionInterface,
                                 QStringLiteral("PositionChanged"), args));

    QTRY_COMPARE_WITH_TIMEOUT(collector.messages.size(), 1, EventWithin);
    const QDBusMessage signal = collector.messages.first();
    QCOMPARE(signal.signature(), signature);
    QCOMPARE(describeAll(signal.arguments()), describeAll(args));
    const QString providerOwner = bus().interface()->serviceOwner(StandIn::providerService);
    const QString masterOwner = bus().interface()->serviceOwner(StandIn::masterService);
    if (from.isEmpty()) {
        // Unique names begin with a colon. The signal must come from such a connection, and from
        // one that is neither the provider's nor the master's.
        QVERIFY(signal.service().startsWith(QLatin1Char(':')));
        QVERIFY(signal.service() != providerOwner);
        QVERIFY(signal.service() != masterOwner);
    } else {
        QCOMPARE(signal.service(), providerOwner);
    }
}

void tst_StandIn::servicesComeAndGo()
{
    QDBusConnectionInterface *names = bus().interface();
    const QString provider = StandIn::providerService;
    const QString other = QStringLiteral("org.freedesktop.Geoclue.Providers.Other");
    // The unique name of the present owner, kept to show later that a name which is added again
    // belongs to a new connection.
    const QString firstOwner = names->serviceOwner(provider);

    QVERIFY(m_standIn.removeService(provider));
    QVERIFY(!names->isServiceRegistered(provider));
    QCOMPARE(call(provider, StandIn::providerPath, StandIn::geoclueInterface, QStringLiteral("GetStatus")).errorName(),
             QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"));

    QVERIFY(m_standIn.addService(provider));
    QVERIFY(m_standIn.addService(other));
    QVERIFY(names->serviceOwner(provider).value() != firstOwner);
    QCOMPARE(call(other, StandIn::providerPath, StandIn::geoclueInterface, QStringLiteral("GetStatus")).type(),
             QDBusMessage::ReplyMessage);
    QCOMPARE(m_standIn.callsTo(QStringLiteral("GetStatus")).size(), 1);
    QCOMPARE(m_standIn.callsTo(QStringLiteral("GetStatus")).first().service, other);

    // The state before the reset is wrong in both directions: a default name is missing and an
    // extra one is present. Reset must bring back the first and drop the second.
    QVERIFY(m_standIn.removeService(StandIn::masterService));
    QVERIFY(m_standIn.reset());
    QVERIFY(names->isServiceRegistered(StandIn::masterService));
    QVERIFY(names->isServiceRegistered(provider));
    QVERIFY(!names->isServiceRegistered(other));
}

void tst_StandIn::controlErrors_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("args");

    const QString path = StandIn::providerPath;
    QTest::newRow("unknown reply mode")
        << QStringLiteral("SetReply")
        << QVariantList{QStringLiteral("GetStatus"), QStringLiteral("sometimes"), StandIn::toVariantArray({})};
    // The first value has to be usable as a D-Bus error name, which is made of elements joined by
    // dots and contains no spaces.
    QTest::newRow("error reply without an error name")
        << QStringLiteral("SetReply")
        << QVariantList{QStringLiteral("GetStatus"), QStringLiteral("error"),
                        StandIn::toVariantArray({QStringLiteral("not an error name")})};
    QTest::newRow("emit from a name not owned")
        << QStringLiteral("Emit")
        << QVariantList{QStringLiteral("org.example.Nobody"), path, StandIn::positionInterface,
                        QStringLiteral("PositionChanged"), StandIn::toVariantArray({})};
    // An object path must begin with a slash, so this is refused although the interface and the
    // member are fine.
    QTest::newRow("emit on a malformed path")
        << QStringLiteral("Emit")
        << QVariantList{QString(), QStringLiteral("no/slash"), StandIn::positionInterface,
                        QStringLiteral("PositionChanged"), StandIn::toVariantArray({})};
    QTest::newRow("announce on a malformed path")
        << QStringLiteral("Announce")
        << QVariantList{QStringLiteral("client0"), QString(), QString(), QString(), QString()};
    QTest::newRow("add a name owned already")
        << QStringLiteral("AddService") << QVariantList{StandIn::masterService};
    QTest::newRow("negative reply delay")
        << QStringLiteral("SetReplyDelay") << QVariantList{QStringLiteral("GetStatus"), -1};
    QTest::newRow("remove a name not owned")
        << QStringLiteral("RemoveService") << QVariantList{QStringLiteral("org.example.Nobody")};
    QTest::newRow("unknown personality")
        << QStringLiteral("SetPersonality") << QVariantList{QStringLiteral("tomtom")};
    QTest::newRow("unknown satellite request answer")
        << QStringLiteral("SetSatelliteRequestAnswer") << QVariantList{QStringLiteral("sometimes")};
    QTest::newRow("status out of range") << QStringLiteral("SetStatus") << QVariantList{4};
}

void tst_StandIn::controlErrors()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, args);

    // The control method is called directly because the StandIn helpers used elsewhere report only
    // success or failure, and this test needs the name of the error.
    const QDBusMessage reply = call(StandIn::controlService, QStringLiteral("/"),
                                    StandIn::controlInterface, method, args);
    QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(reply.errorName(), controlError);
}

void tst_StandIn::firstFix_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("fieldsAtFirst");
    QTest::addColumn<int>("statusAtFirst");

    // The first argument of a position or velocity is 7 once there is a fix and 0 before.
    // GetStatus goes from 2 to 3 at the same moment.
    QTest::newRow("default: a fix at once") << 0 << 7 << 3;
    QTest::newRow("a GPS provider's fix 400 ms after the first reference") << 400 << 0 << 2;
    QTest::newRow("never a fix") << -1 << 0 << 2;
}

// Before the first fix GetPosition and GetVelocity answer fields 0 and the
// provider says it is acquiring; the fix comes with StatusChanged(3).
void tst_StandIn::firstFix()
{
    QFETCH(int, delayMs);
    QFETCH(int, fieldsAtFirst);
    QFETCH(int, statusAtFirst);

    if (delayMs != 0)
        QVERIFY(m_standIn.setFirstFixDelay(delayMs));
    const QString provider = StandIn::providerService;
    const QString path = StandIn::providerPath;
    const auto fields = [&](const QString &interface, const QString &member) {
        return call(provider, path, interface, member).arguments().value(0).toInt();
    };
    Collector status;
    QVERIFY(bus().connect(provider, path, StandIn::geoclueInterface, QStringLiteral("StatusChanged"),
                          &status, SLOT(received(QDBusMessage))));

    // Position is asked for before any reference is held. With a delay set it must have no fields
    // yet, since the delay counts from the first reference.
    QCOMPARE(fields(StandIn::positionInterface, QStringLiteral("GetPosition")), fieldsAtFirst);
    QCOMPARE(call(provider, path, StandIn::geoclueInterface, QStringLiteral("AddReference")).type(),
             QDBusMessage::ReplyMessage);
    status.clock.restart();
    QCOMPARE(fields(StandIn::positionInterface, QStringLiteral("GetPosition")), fieldsAtFirst);
    QCOMPARE(fields(StandIn::velocityInterface, QStringLiteral("GetVelocity")), fieldsAtFirst);
    QCOMPARE(fields(StandIn::geoclueInterface, QStringLiteral("GetStatus")), statusAtFirst);

    if (delayMs > 0) {
        QTRY_COMPARE_WITH_TIMEOUT(status.messages.size(), 1, EventWithin);
        QCOMPARE(status.messages.first().arguments(), QVariantList{3});
        QVERIFY(status.arrivalMs.first() >= delayMs - 5); // the reference came a little earlier
        // For the delay of 400 the signal has to arrive from 395 ms on and before 650 ms.
        QVERIFY(status.arrivalMs.first() < delayMs + 250);
    } else if (delayMs < 0) {
        QTest::qWait(500); // what is tested is that time brings no fix
    }
    const int fieldsLater = delayMs < 0 ? 0 : 7;
    QCOMPARE(fields(StandIn::positionInterface, QStringLiteral("GetPosition")), fieldsLater);
    QCOMPARE(fields(StandIn::velocityInterface, QStringLiteral("GetVelocity")), fieldsLater);
    QCOMPARE(fields(StandIn::geoclueInterface, QStringLiteral("GetStatus")), delayMs < 0 ? 2 : 3);
    // StatusChanged announces a change, so it comes once where a fix appears later. It does not
    // come where the fix was there from the start or stays away.
    QCOMPARE(status.messages.size(), delayMs > 0 ? 1 : 0);
}

void tst_StandIn::periodicReports_data()
{
    QTest::addColumn<int>("positionMs");
    QTest::addColumn<int>("satelliteMs");
    QTest::addColumn<int>("firstFixDelayMs");
    QTest::addColumn<int>("fields");

    QTest::newRow("a GPS provider: a fix a second, satellites twice") << 1000 << 500 << 0 << 7;
    QTest::newRow("fast positions, no satellites") << 100 << 0 << 0 << 7;
    // The delay of -1 keeps the fix away for good, yet reports must still come at their pace, with
    // 0 in their first argument. In the row above, a satellite period of 0 turns those reports
    // off.
    QTest::newRow("before the first fix: fields 0") << 150 << 150 << -1 << 0;
}

// While referenced, the provider reports from its own connection at its path;
// once released it falls silent.
void tst_StandIn::periodicReports()
{
    QFETCH(int, positionMs);
    QFETCH(int, satelliteMs);
    QFETCH(int, firstFixDelayMs);
    QFETCH(int, fields);

    const QString provider = StandIn::providerService;
    const QString path = StandIn::providerPath;
    Collector reports;
    // Service and path stay open in the match, so a report from the wrong sender or path is
    // collected too and fails the comparisons in the loop below. A narrower match would hide it.
    for (const auto &[interface, member] :
         {std::pair{StandIn::positionInterface, QStringLiteral("PositionChanged")},
          std::pair{StandIn::velocityInterface, QStringLiteral("VelocityChanged")},
          std::pair{StandIn::satelliteInterface, QStringLiteral("SatelliteChanged")}})
        QVERIFY(bus().connect(QString(), QString(), interface, member, &reports,
                              SLOT(received(QDBusMessage))));
    QVERIFY(m_standIn.setFirstFixDelay(firstFixDelayMs));
    QVERIFY(m_standIn.setPeriodicReports(positionMs, satelliteMs));

    // Unreferenced: silent, until a period has passed at least.
    QTest::qWait(qMax(positionMs, satelliteMs) + 50);
    QCOMPARE(reports.messages.size(), 0);

    call(provider, path, StandIn::geoclueInterface, QStringLiteral("AddReference"));
    reports.clock.restart();
    const int positions = 3;
    // The test waits for at least three positions, with a limit of 8000 ms for a period of 1000.
    // Velocities and satellites in the list do not count towards the three.
    QTRY_VERIFY_WITH_TIMEOUT(reports.withMember(QStringLiteral("PositionChanged")).size() >= positions,
                             positions * positionMs + 5000);
    // The time is taken before the blocking RemoveReference call, whose round trip would otherwise
    // be added to the three periods.
    const qint64 elapsedMs = reports.clock.elapsed();
    call(provider, path, StandIn::geoclueInterface, QStringLiteral("RemoveReference"));

    // Each position followed by its velocity, stamped alike, a second apart.
    QStringList order;
    int lastTimestamp = 0;
    const QString owner = bus().interface()->serviceOwner(provider);
    for (int i = 0; i < reports.messages.size(); ++i) {
        const QDBusMessage &report = reports.messages[i];
        QCOMPARE(report.service(), owner);
        QCOMPARE(report.path(), path);
        // Satellites follow a period of their own and may fall anywhere between the other reports.
        // They are left out of the order and timestamp checks and only counted later.
        if (report.member() == QLatin1String("SatelliteChanged")) {
            QCOMPARE(report.signature(), QStringLiteral("iiiaia(iiii)"));
            continue;
        }
        order.append(report.member());
        const int timestamp = report.arguments().value(1).toInt();
        QCOMPARE(report.arguments().value(0).toInt(), fields);
        if (report.member() == QLatin1String("PositionChanged")) {
            QCOMPARE(report.signature(), QStringLiteral("iiddd(idd)"));
            // The first position has nothing to be compared with, and 0 marks that case. After it
            // the timestamp grows by 1 with each position whatever the real period is, also when
            // positions are 100 ms apart.
            if (lastTimestamp != 0)
                QCOMPARE(timestamp, lastTimestamp + 1);
        } else {
            QCOMPARE(report.signature(), QStringLiteral("iiddd"));
            QCOMPARE(timestamp, lastTimestamp);
        }
        lastTimestamp = timestamp;
    }
    const QString position = QStringLiteral("PositionChanged");
    const QString velocity = QStringLiteral("VelocityChanged");
    // Five is the least for three positions: the wait may end on the third one before its velocity
    // has been delivered, giving position, velocity, position, velocity, position.
    QVERIFY(order.size() >= 2 * positions - 1);
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(order[i], i % 2 ? velocity : position);
    // The third position came after three periods, not sooner, not much later.
    QVERIFY2(elapsedMs >= positions * positionMs - 20, qPrintable(QString::number(elapsedMs)));
    // With a period of 1000 ms the third position has to be seen from 2980 ms to under 3250 ms.
    // The 20 ms at the lower end allow for the clock having started after the reference was taken.
    QVERIFY2(elapsedMs < positions * positionMs + 250, qPrintable(QString::number(elapsedMs)));
    const int satellites = reports.withMember(QStringLiteral("SatelliteChanged")).size();
    // The expected count is the number of whole satellite periods in the time measured: 3010 ms at
    // 500 ms gives 6, and 5 to 7 pass, since a report may fall just on either side of the end.
    if (satelliteMs == 0)
        QCOMPARE(satellites, 0);
    else
        QVERIFY(qAbs(satellites - int(elapsedMs / satelliteMs)) <= 1);

    // The reply to this call leaves the provider's connection after every
    // report sent before the release took effect.
    call(provider, path, StandIn::geoclueInterface, QStringLiteral("GetStatus"));
    // Reports already received may still be queued for the collector. They are delivered now and
    // then cleared, so that whatever the following wait finds was sent after the release.
    QCoreApplication::processEvents();
    reports.messages.clear();
    QTest::qWait(qMax(positionMs, satelliteMs) + 50);
    QCOMPARE(reports.messages.size(), 0);
}

void tst_StandIn::countsReferences()
{
    const QString provider = StandIn::providerService;
    const QString path = StandIn::providerPath;
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                          QStringLiteral("second client"));
    const auto reference = [&](const QDBusConnection &from, const QString &objectPath,
                               const QString &member) {
        from.call(QDBusMessage::createMethodCall(provider, objectPath, StandIn::geoclueInterface, member));
    };
    const QString add = QStringLiteral("AddReference");
    const QString remove = QStringLiteral("RemoveReference");
    // At the provider's path this client adds two and drops one, which leaves 1, and its reference
    // at /other brings its total to 2. The second client adds one and drops one, and its further
    // release must neither go below zero nor touch the first client's count.
    reference(bus(), path, add);
    reference(bus(), path, add);
    reference(bus(), path, remove);
    reference(bus(), QStringLiteral("/other"), add);
    reference(other, path, add);
    reference(other, path, remove);
    reference(other, path, remove); // nothing left to drop: ignored

    const QString self = bus().baseService();
    // A client with no reference left is missing from the map instead of being listed with 0, so
    // only this connection appears here.
    QCOMPARE(m_standIn.references(provider, path), (QMap<QString, int>{{self, 1}}));
    QCOMPARE(m_standIn.references(provider), (QMap<QString, int>{{self, 2}}));
    QCOMPARE(m_standIn.references(StandIn::masterService), (QMap<QString, int>()));
    // The release that had nothing to drop is recorded like the others, which makes seven calls.
    QCOMPARE(m_standIn.calls(provider).size(), 7);

    // A name whose owner went starts from nothing.
    QVERIFY(m_standIn.killService(provider));
    QVERIFY(m_standIn.addService(provider));
    QCOMPARE(m_standIn.references(provider), (QMap<QString, int>()));
    // The library keeps a connection under its name until it is given up. A later connectToBus()
    // with this name would otherwise return the old connection.
    QDBusConnection::disconnectFromBus(QStringLiteral("second client"));
}

// A killed name's unanswered calls fail at once, as with a crashed provider;
// Reset brings the name back.
void tst_StandIn::killedServiceAnswersNoMore()
{
    const QString provider = StandIn::providerService;
    // With no reply coming by itself, the call stays open until the name is killed, so whatever
    // ends it must be the kill.
    QVERIFY(m_standIn.setReplyNone(QStringLiteral("GetSatellite")));
    QElapsedTimer elapsed;
    elapsed.start();
    QDBusPendingCall pending = bus().asyncCall(QDBusMessage::createMethodCall(
        provider, StandIn::providerPath, StandIn::satelliteInterface, QStringLiteral("GetSatellite")));
    // The call must have reached the provider before the kill. Otherwise the bus could find no
    // owner for the name and answer with ServiceUnknown in place of the NoReply expected below.
    QVERIFY(m_standIn.waitForCall(QStringLiteral("GetSatellite")));

    QVERIFY(m_standIn.killService(provider));
    QVERIFY(!bus().interface()->isServiceRegistered(provider));
    pending.waitForFinished();
    QCOMPARE(pending.error().name(), QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
    QVERIFY(elapsed.elapsed() < 5000); // not the 25 s of the bus's reply time-out
    // The expected warning has to be announced before the call that prints it. Qt Test also fails
    // the test if the warning does not come, so its text is checked as well.
    QTest::ignoreMessage(QtWarningMsg,
                         "StandIn: cannot kill org.freedesktop.Geoclue.Providers.StandIn: it has no owner");
    QVERIFY(!m_standIn.killService(provider));

    QVERIFY(m_standIn.reset());
    QVERIFY(bus().interface()->isServiceRegistered(provider));
}

// A name in a process of its own dies with it; its control name goes too.
void tst_StandIn::oneProcessPerName()
{
    QDBusConnectionInterface *names = bus().interface();
    QVERIFY(m_standIn.removeService(StandIn::providerService));
    StandIn alone;
    QVERIFY(alone.start(QStringLiteral("provider")));
    QVERIFY(names->isServiceRegistered(StandIn::controlServiceFor(QStringLiteral("provider"))));
    // Different process ids show that the two names are really served by two processes, not by two
    // connections of one.
    QVERIFY(names->servicePid(StandIn::providerService).value()
            != names->servicePid(StandIn::masterService).value());
    call(StandIn::providerService, StandIn::providerPath, StandIn::geoclueInterface,
         QStringLiteral("AddReference"));
    call(StandIn::masterService, StandIn::masterPath, StandIn::masterInterface, QStringLiteral("Create"));
    // Each process records only the calls to its own names, so neither list contains the other's
    // call.
    QCOMPARE(StandIn::members(alone.calls()), QStringList{QStringLiteral("AddReference")});
    QCOMPARE(StandIn::members(m_standIn.calls()), QStringList{QStringLiteral("Create")});

    QVERIFY(alone.killService(StandIn::providerService));
    QVERIFY(!names->isServiceRegistered(StandIn::providerService));
    QVERIFY(!names->isServiceRegistered(StandIn::controlServiceFor(QStringLiteral("provider"))));
    QVERIFY(names->isServiceRegistered(StandIn::masterService));
    QVERIFY(m_standIn.reset());
}

// This main creates a QCoreApplication, so the tests have the event loop that signals and timed
// waits need but do not require a display.
QTEST_GUILESS_MAIN(tst_StandIn)

#include "tst_standin.moc"
