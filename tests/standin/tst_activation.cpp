// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "standin.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QProcess>
#include <QtTest>

namespace {

QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

QDBusMessage call(const QString &service, const QString &path, const QString &interface,
                  const QString &member, bool autoStart = true)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, member);
    message.setAutoStartService(autoStart);
    return bus().call(message);
}

QDBusMessage callProvider(const QString &member, bool autoStart = true)
{
    const QString interface =
        member == QLatin1String("GetPosition") ? StandIn::positionInterface : StandIn::geoclueInterface;
    return call(StandIn::providerService, StandIn::providerPath, interface, member, autoStart);
}

bool registered(const QString &name)
{
    return bus().interface()->isServiceRegistered(name);
}

} // namespace

// The bus with activation (private-bus.sh --activation): nothing of Geoclue
// runs until a client calls it, and each name gets a process of its own.
class tst_Activation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void qtWarnsWhenTheFirstCallStartsTheMaster();
    void firstCallStartsTheMaster();
    void lateCallRestartsKilledProvider_data();
    void lateCallRestartsKilledProvider();
    void setupReachesTheStartedProcess();

private:
    void stopMaster();

    StandIn m_master;
    StandIn m_provider;
};

void tst_Activation::initTestCase()
{
    QVERIFY(!registered(StandIn::masterService));
    QVERIFY(!registered(StandIn::providerService));
    QCOMPARE(StandIn::activations(StandIn::masterService), 0);
    m_master.attach(QStringLiteral("master"));
    m_provider.attach(QStringLiteral("provider"));
}

void tst_Activation::init()
{
    QVERIFY(m_master.reset());
    QVERIFY(m_provider.reset());
}

void tst_Activation::stopMaster()
{
    if (registered(StandIn::masterService))
        QVERIFY(m_master.killService(StandIn::masterService));
}

// Shows that this bus reproduces what applications see with a real master
// when they start Geoclue before their event loop runs: the default session
// bus holds back the master's owner change while the client's signal is
// connected, and QtDBus then finds its cache of the owner ahead of it.
void tst_Activation::qtWarnsWhenTheFirstCallStartsTheMaster()
{
    stopMaster();
    QProcess probe;
    probe.start(QStringLiteral(GEOCLUE_ACTIVATION_PROBE), QStringList());
    QVERIFY(probe.waitForFinished(10000));
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(probe.readAllStandardOutput().trimmed(), StandIn::clientPath(0).toLatin1());
    const QString warning = QStringLiteral(
        "QDBusConnection: name 'org.freedesktop.Geoclue.Master' had owner '' but we thought it "
        "was '%1'").arg(bus().interface()->serviceOwner(StandIn::masterService).value());
    const QString errors = QString::fromLocal8Bit(probe.readAllStandardError());
    QVERIFY2(errors.contains(warning), qPrintable(errors));
}

void tst_Activation::firstCallStartsTheMaster()
{
    stopMaster();
    const int before = StandIn::activations(StandIn::masterService);
    const int providerStarts = StandIn::activations(StandIn::providerService);

    const QDBusMessage created = call(StandIn::masterService, StandIn::masterPath,
                                      StandIn::masterInterface, QStringLiteral("Create"));
    QCOMPARE(created.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(qvariant_cast<QDBusObjectPath>(created.arguments().value(0)).path(),
             StandIn::clientPath(0));

    QCOMPARE(StandIn::activationRequesters(StandIn::masterService).mid(before),
             QStringList{bus().baseService()});
    QCOMPARE(StandIn::activations(StandIn::providerService), providerStarts);
    // The process that took the name got the call that started it.
    QCOMPARE(StandIn::members(m_master.calls(StandIn::masterService)),
             QStringList{QStringLiteral("Create")});
    QCOMPARE(m_master.calls().first().sender, bus().baseService());
}

void tst_Activation::lateCallRestartsKilledProvider_data()
{
    QTest::addColumn<bool>("autoStart");
    QTest::addColumn<int>("starts");
    QTest::addColumn<QString>("error");

    QTest::newRow("auto-start: a new provider") << true << 1 << QString();
    QTest::newRow("no auto-start: nobody answers")
        << false << 0 << QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
}

// A release sent to a provider that died starts a new one, which has no
// reference to drop: the release a real master makes too late.
void tst_Activation::lateCallRestartsKilledProvider()
{
    QFETCH(bool, autoStart);
    QFETCH(int, starts);
    QFETCH(QString, error);

    const QString self = bus().baseService();
    const int before = StandIn::activations(StandIn::providerService, self);
    const int started = registered(StandIn::providerService) ? 0 : 1;
    QCOMPARE(callProvider(QStringLiteral("AddReference")).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(StandIn::activations(StandIn::providerService, self), before + started);
    QCOMPARE(m_provider.references(StandIn::providerService).value(self), 1);
    const uint firstPid = bus().interface()->servicePid(StandIn::providerService);

    QVERIFY(m_provider.killService(StandIn::providerService));
    QVERIFY(!registered(StandIn::providerService));
    const QDBusMessage late = callProvider(QStringLiteral("RemoveReference"), autoStart);
    QCOMPARE(late.errorName(), error);

    QCOMPARE(StandIn::activations(StandIn::providerService, self), before + started + starts);
    QCOMPARE(StandIn::activationRequesters(StandIn::providerService).last(), self);
    QCOMPARE(registered(StandIn::providerService), starts == 1);
    if (starts == 1) {
        QVERIFY(bus().interface()->servicePid(StandIn::providerService).value() != firstPid);
        QCOMPARE(StandIn::members(m_provider.calls()),
                 QStringList{QStringLiteral("RemoveReference")});
        QCOMPARE(m_provider.references(StandIn::providerService), (QMap<QString, int>()));
    }
}

// Control calls set before a start are made by the process before it takes
// its name: here a GPS provider that never gets a fix.
void tst_Activation::setupReachesTheStartedProcess()
{
    if (registered(StandIn::providerService))
        QVERIFY(m_provider.killService(StandIn::providerService));
    QVERIFY(StandIn::setActivationSetup(
        QStringLiteral("provider"), QStringLiteral("SetFirstFixDelay -1; SetProvider Gps GPS \"\" \"\"")));
    QCOMPARE(callProvider(QStringLiteral("AddReference")).type(), QDBusMessage::ReplyMessage);
    QCOMPARE(callProvider(QStringLiteral("GetPosition")).arguments().value(0).toInt(), 0);
    QCOMPARE(callProvider(QStringLiteral("GetProviderInfo")).arguments(),
             (QVariantList{QStringLiteral("Gps"), QStringLiteral("GPS")}));
    QVERIFY(StandIn::setActivationSetup(QStringLiteral("provider"), QString()));

    // Reset gives the running process its defaults back.
    QVERIFY(m_provider.reset());
    QCOMPARE(callProvider(QStringLiteral("GetPosition")).arguments().value(0).toInt(), 7);
    QVERIFY(StandIn::busLog().contains(QLatin1String("ready.")));
}

QTEST_GUILESS_MAIN(tst_Activation)

#include "tst_activation.moc"
