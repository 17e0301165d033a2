// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {

const int ClientRunsWithin = 30000; // ms

// What a source says when its reports stop, as buslostclient writes it.
QStringList outageOf(const QString &kind)
{
    if (kind == QLatin1String("satellite"))
        return {QStringLiteral("no satellites in view"), QStringLiteral("no satellites in use")};
    return {QStringLiteral("timeout")};
}

bool isReport(const QString &event)
{
    return event == QLatin1String("position") || event.startsWith(QLatin1String("satellites "));
}

} // namespace

// The session bus goes away under a running source: its daemon is ended.
// Each row runs a client of its own on a bus daemon of its own, which this
// test starts and ends; the client's source is the plugin's, on
// QDBusConnection::sessionBus(), as an application's.
class tst_BusLost : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneOutage_data();
    void oneOutage();
};

void tst_BusLost::oneOutage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("moment");

    for (const char *kind : {"position", "satellite"}) {
        QTest::addRow("%s, after reports", kind) << kind << "reports";
        QTest::addRow("%s, reference on its way", kind) << kind << "reference";
    }
}

void tst_BusLost::oneOutage()
{
    QFETCH(QString, kind);
    QFETCH(QString, moment);

    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=" GEOCLUE_PRIVATE_BUS_CONF),
                                              QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                              QStringLiteral("--nosyslog"), QStringLiteral("--print-address=1")});
    QVERIFY2(bus.waitForStarted(), qPrintable(bus.errorString()));
    QVERIFY(QTest::qWaitFor([&] { return bus.canReadLine(); }, 5000));
    const QString address = QString::fromLocal8Bit(bus.readLine()).trimmed();

    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    QProcess client;
    client.setProcessEnvironment(environment);
    client.start(QStringLiteral(GEOCLUE_BUSLOST_CLIENT), {kind, moment});
    QVERIFY(client.waitForStarted());
    QByteArray output;
    QVERIFY(QTest::qWaitFor([&] {
        output += client.readAllStandardOutput();
        return output.contains("ready\n") || client.state() == QProcess::NotRunning;
    }, ClientRunsWithin));
    QVERIFY2(output.contains("ready\n"), client.readAllStandardError().constData());

    bus.kill();
    QVERIFY(bus.waitForFinished());
    QVERIFY(client.waitForFinished(ClientRunsWithin));
    output += client.readAllStandardOutput();
    const QString errors = QString::fromLocal8Bit(client.readAllStandardError());
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QVERIFY2(client.exitCode() == 0, qPrintable(errors));
    QVERIFY2(!errors.contains(QLatin1String("Sanitizer")) && !errors.contains(QLatin1String("runtime error")),
             qPrintable(errors));

    const QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int ready = lines.indexOf(QStringLiteral("ready"));
    const int lost = lines.indexOf(QStringLiteral("lost"));
    QVERIFY2(ready >= 0 && lost > ready && lines.last() == QLatin1String("done"), qPrintable(lines.join(QLatin1Char('\n'))));
    // From the end of the bus to a while after it, beyond every timer of
    // the source: one outage, and no report.
    QStringList told;
    for (int i = ready + 1; i < lines.size() - 1; ++i) {
        const QString event = lines.at(i).mid(6);
        if (!lines.at(i).startsWith(QLatin1String("event ")))
            continue;
        QVERIFY2(!isReport(event) || i < lost, qPrintable(lines.join(QLatin1Char('\n'))));
        if (!isReport(event))
            told.append(event);
    }
    QCOMPARE(told, outageOf(kind));
}

QTEST_GUILESS_MAIN(tst_BusLost)
#include "tst_buslost.moc"
