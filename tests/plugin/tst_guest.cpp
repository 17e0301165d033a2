// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "testwaits.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMap>
#include <QtCore/QStringList>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusReply>
#include <QtPositioning/QGeoPositionInfoSource>
#include <QtPositioning/QGeoSatelliteInfo>
#include <QtPositioning/QGeoSatelliteInfoSource>
#include <QtTest/QtTest>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// Qt 6 declares both itself.
Q_DECLARE_METATYPE(QGeoSatelliteInfo)
Q_DECLARE_METATYPE(QList<QGeoSatelliteInfo>)
#endif

namespace {

const char Path[] = "/local/GuestTest";
// Has to match the "D-Bus Interface" class info of Peer, since the method calls below name this
// interface.
const char Interface[] = "local.GuestTest";
const char PeerConnection[] = "peer";
// A negative number, zero and the largest 32-bit int, so that a lost sign or a narrowed range
// shows in the comparison.
const QList<int> Sent {-7, 0, 2147483647};

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// QDBusMetaType takes a QMetaType in Qt 6 and an int id in Qt 5; these overloads let the tests use
// one spelling for both. The one that takes a name finds types at run time, which is how the test
// reaches the plugin's types without their declarations.
template <typename T>
QMetaType metaType() { return QMetaType::fromType<T>(); }
QMetaType metaType(const char *name) { return QMetaType::fromName(name); }
#else
template <typename T>
int metaType() { return qMetaTypeId<T>(); }
int metaType(const char *name) { return QMetaType::type(name); }
#endif

QString text(const char *signature)
{
    // typeToSignature() gives null for a type that QtDBus does not know. Spelling that out makes
    // "unknown before and after" a value that can be compared like any other.
    return signature ? QString::fromLatin1(signature) : QStringLiteral("(not a D-Bus type)");
}

QString text(const QList<int> &numbers)
{
    QStringList parts;
    for (int number : numbers)
        parts << QString::number(number);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace

// The application's own service, on a connection of its own.
class Peer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.GuestTest")

public Q_SLOTS:
    // Q_SCRIPTABLE is what exports these slots, as the object is registered with
    // ExportScriptableSlots. This one replies with an ai, the next with an au.
    Q_SCRIPTABLE QList<int> Numbers() { return Sent; }
    Q_SCRIPTABLE QList<uint> UnsignedNumbers() { return {1, 2, 3}; }
};

// An application that loads the plugin through Qt's loader and creates both
// of its sources: its own QList<int> over D-Bus, and Qt's satellite types,
// are to QtDBus what they were before, the application registering nothing.
class tst_Guest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void signalAsWithoutThePlugin();
    void callAsWithoutThePlugin();
    void qtDBusAsWithoutThePlugin_data();
    void qtDBusAsWithoutThePlugin();

    // QtTest runs only private slots without parameters as tests, so this one serves purely as a
    // signal receiver.
    void numbersChanged(const QList<int> &numbers) { received << numbers; }

private:
    // What QtDBus makes of the application's and Qt's types, by aspect.
    QMap<QString, QString> qtDBusView();
    QString demarshalled(const char *method);

    // Only a placeholder until initTestCase() assigns the real connection.
    QDBusConnection peerBus {QString()};
    Peer peer;
    // Parent of both plugin sources, which keeps them alive while all the tests run.
    QObject sources;
    // The view taken before the plugin was loaded, against which each later view is compared.
    QMap<QString, QString> before;
    QList<QList<int>> received;
};

void tst_Guest::initTestCase()
{
    // Replaces the whole search list, so Qt looks for plugins in this folder alone.
    QCoreApplication::setLibraryPaths({QStringLiteral(GEOCLUE_PLUGIN_DIR)});
    QVERIFY(QFileInfo::exists(QStringLiteral(GEOCLUE_PLUGIN_DIR "/position/libqtposition_geoclue.so")));
    // Qt's loader hides plugins marked "Testable": false from QtTest programs;
    // this test stands for an application.
    qunsetenv("QT_QTESTLIB_RUNNING");

    // A named connection has its own unique bus name, so calls from sessionBus() to the peer are
    // marshalled and cross the bus as they would between two programs.
    peerBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QLatin1String(PeerConnection));
    QVERIFY(peerBus.isConnected());
    QVERIFY(peerBus.registerObject(QLatin1String(Path), &peer, QDBusConnection::ExportScriptableSlots));

    // The order matters: the peer has to be exported already, because the view calls it, and no
    // source may exist yet, because creating one loads the plugin whose effect is being measured.
    before = qtDBusView();
    QVERIFY(QGeoPositionInfoSource::createSource(QStringLiteral("geoclue"), &sources));
    QVERIFY(QGeoSatelliteInfoSource::createSource(QStringLiteral("geoclue"), &sources));
    // The sources' own wire types are in place for all that follows.
    QCOMPARE(text(QDBusMetaType::typeToSignature(metaType("GeoclueAccuracy"))), QStringLiteral("(idd)"));
    // The same signature as QList<int> has, and so the type that could most easily disturb how
    // QtDBus treats an application's own list.
    QCOMPARE(text(QDBusMetaType::typeToSignature(metaType("GeoclueSatelliteNumbers"))), QStringLiteral("ai"));
    QCOMPARE(text(QDBusMetaType::typeToSignature(metaType("GeoclueSatelliteList"))), QStringLiteral("a(iiii)"));
}

void tst_Guest::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QLatin1String(PeerConnection));
}

QString tst_Guest::demarshalled(const char *method)
{
    // The peer lives in this same thread. BlockWithGui keeps events running while the call waits;
    // a plain blocking call would keep the peer's slot from running and end in a timeout.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(peerBus.baseService(), QLatin1String(Path), QLatin1String(Interface),
                                       QLatin1String(method)),
        QDBus::BlockWithGui);
    // Failures come back as text too, so a difference shows up in the comparison with its reason.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return QStringLiteral("no reply: ") + reply.errorMessage();
    // The peer never sends 99, so a reader that leaves the list untouched or only appends to it
    // gives itself away.
    QList<int> numbers {99};
    if (!QDBusMetaType::demarshall(reply.arguments().first().value<QDBusArgument>(), metaType<QList<int>>(),
                                   &numbers))
        return QStringLiteral("refused");
    return text(numbers);
}

QMap<QString, QString> tst_Guest::qtDBusView()
{
    // Built anew at each call, with two live calls to the peer, so it shows the registrations as
    // they stand at that moment.
    return {
        {QStringLiteral("signature of QList<int>"), text(QDBusMetaType::typeToSignature(metaType<QList<int>>()))},
        {QStringLiteral("signature of QGeoSatelliteInfo"),
         text(QDBusMetaType::typeToSignature(metaType<QGeoSatelliteInfo>()))},
        {QStringLiteral("signature of QList<QGeoSatelliteInfo>"),
         text(QDBusMetaType::typeToSignature(metaType<QList<QGeoSatelliteInfo>>()))},
        // Through QtDBus's reader for QList<int>, whichever is registered:
        // an ai, and an au, which QtDBus's own reads number by number.
        {QStringLiteral("QList<int> read from ai"), demarshalled("Numbers")},
        {QStringLiteral("QList<int> read from au"), demarshalled("UnsignedNumbers")},
    };
}

void tst_Guest::signalAsWithoutThePlugin()
{
    // The subscription has to be in place before the signal is sent, as D-Bus does not keep
    // signals for late listeners. The unique name of the peer's connection limits it to that
    // sender.
    QVERIFY(QDBusConnection::sessionBus().connect(peerBus.baseService(), QLatin1String(Path), QLatin1String(Interface),
                                                  QStringLiteral("NumbersChanged"), this,
                                                  SLOT(numbersChanged(QList<int>))));
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(Path), QLatin1String(Interface),
                                                     QStringLiteral("NumbersChanged"));
    signal << QVariant::fromValue(Sent);
    QVERIFY(peerBus.send(signal));
    // send() only queues the message; the signal arrives once the event loop runs, which this
    // macro sees to while it waits.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, EventWithin);
    QCOMPARE(received.first(), Sent);
}

void tst_Guest::callAsWithoutThePlugin()
{
    // QDBusReply checks the reply's signature against that of QList<int> before converting, so a
    // changed registration would make the reply invalid. As in demarshalled(), the peer needs the
    // event loop in order to answer.
    const QDBusReply<QList<int>> reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(peerBus.baseService(), QLatin1String(Path), QLatin1String(Interface),
                                       QStringLiteral("Numbers")),
        QDBus::BlockWithGui);
    QVERIFY2(reply.isValid(), qPrintable(reply.error().message()));
    QCOMPARE(reply.value(), Sent);
}

void tst_Guest::qtDBusAsWithoutThePlugin_data()
{
    // One row for each aspect, so that a failure names the type or reading that changed. QtTest
    // calls this after initTestCase(), when "before" is already filled.
    QTest::addColumn<QString>("aspect");
    for (const QString &aspect : before.keys())
        QTest::newRow(qPrintable(aspect)) << aspect;
}

void tst_Guest::qtDBusAsWithoutThePlugin()
{
    QFETCH(QString, aspect);
    QCOMPARE(qtDBusView().value(aspect), before.value(aspect));
}

QTEST_GUILESS_MAIN(tst_Guest)
#include "tst_guest.moc"
