// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "qgeopositioninfosourcegeocluemaster.h"
#include "qgeosatelliteinfosourcegeocluemaster.h"
#include "standin.h"

#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtTest/QtTest>

namespace {

const QString AddReference = QStringLiteral("AddReference");
const QString RemoveReference = QStringLiteral("RemoveReference");
const int AnswerDelay = 300; // ms

// The members of the calls on one object, in the order its name got them.
QStringList membersOn(const QVector<StandInCall> &calls, const QString &path)
{
    QStringList result;
    for (const StandInCall &call : calls) {
        if (call.path == path && call.sender == QDBusConnection::sessionBus().baseService())
            result.append(call.member);
    }
    return result;
}

} // namespace

// Sources that live in a worker thread, as an application may run them.
class tst_Threads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void answerAfterThreadEnded_data();
    void answerAfterThreadEnded();

private:
    StandIn standIn;
    QScopedPointer<QTemporaryDir> dataDir;
};

void tst_Threads::initTestCase()
{
    QVERIFY(standIn.start());
}

void tst_Threads::init()
{
    QVERIFY(standIn.reset());
    dataDir.reset(new QTemporaryDir);
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir->path()));
}

void tst_Threads::answerAfterThreadEnded_data()
{
    QTest::addColumn<bool>("satellite");
    QTest::addColumn<bool>("clientOnItsWay");
    QTest::addColumn<bool>("deletedByThreadEnd");

    for (bool satellite : {false, true}) {
        for (bool client : {true, false}) {
            for (bool byEnd : {true, false}) {
                QTest::addRow("%s, %s, %s", satellite ? "satellite" : "position",
                              client ? "client on its way" : "provider reference on its way",
                              byEnd ? "deleted as its thread ends" : "deleted, then its thread ends")
                    << satellite << client << byEnd;
            }
        }
    }
}

// What the master or the provider hands out after the source and its
// thread are gone is given back all the same: the master's client (so that
// the master frees it) and the provider's reference (so that the GPS stops).
void tst_Threads::answerAfterThreadEnded()
{
    QFETCH(bool, satellite);
    QFETCH(bool, clientOnItsWay);
    QFETCH(bool, deletedByThreadEnd);

    const QString service = clientOnItsWay ? StandIn::masterService : StandIn::providerService;
    const QString path = clientOnItsWay ? StandIn::clientPath(0) : StandIn::providerPath;
    if (clientOnItsWay) {
        QVERIFY(standIn.setReplyDelay(QStringLiteral("Create"), AnswerDelay));
    } else {
        // The client's reference is in before the provider is announced.
        QVERIFY(standIn.setReplyDelay(AddReference, AnswerDelay));
        QVERIFY(standIn.setStartAnnouncements(true, AnswerDelay + 100));
    }

    QThread worker;
    QObject anchor;
    anchor.moveToThread(&worker);
    worker.start();
    QPointer<QObject> source;
    QMetaObject::invokeMethod(&anchor, [&] {
        if (satellite) {
            auto *satellites = new QGeoSatelliteInfoSourceGeoclueMaster;
            satellites->startUpdates();
            source = satellites;
        } else {
            auto *positions = new QGeoPositionInfoSourceGeoclueMaster;
            positions->startUpdates();
            source = positions;
        }
    }, Qt::BlockingQueuedConnection);
    QVERIFY(source);

    QVERIFY(standIn.waitForCall(clientOnItsWay ? QStringLiteral("Create") : AddReference, clientOnItsWay ? 1 : 2));
    QCOMPARE(standIn.heldReferences(service), 0);
    if (deletedByThreadEnd) {
        connect(&worker, &QThread::finished, source.data(), &QObject::deleteLater);
    } else {
        QMetaObject::invokeMethod(&anchor, [&] { delete source; }, Qt::BlockingQueuedConnection);
    }
    worker.quit();
    QVERIFY(worker.wait(5000));
    QVERIFY(!source);

    QVERIFY(QTest::qWaitFor([&] { return membersOn(standIn.calls(service), path).contains(RemoveReference); },
                            AnswerDelay + 5000));
    QVERIFY(standIn.waitUntilReleased());
    QCOMPARE(membersOn(standIn.calls(service), path).filter(QStringLiteral("Reference")),
             (QStringList {AddReference, RemoveReference}));
}

QTEST_GUILESS_MAIN(tst_Threads)
#include "tst_threads.moc"
