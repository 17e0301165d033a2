// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

// Services that answer after QtDBus's own time-out of 25 s: a provider slow
// to start, a master stalled for a while. Slow by nature (label "slow").
#include "positionfailurespy.h"
#include "qgeopositioninfosourcegeocluemaster.h"
#include "qgeosatelliteinfosourcegeocluemaster.h"
#include "sourcerecorder.h"
#include "standin.h"
#include "testwaits.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

namespace {
// Past QtDBus's default time-out for an answer.
const int LateAnswer = 27000; // ms
const QString AddReference = QStringLiteral("AddReference");
const QString RemoveReference = QStringLiteral("RemoveReference");
}

class tst_SlowServices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void referenceAnsweredLate_data();
    void referenceAnsweredLate();
    void clientMadeLate();

private:
    StandIn standIn;
    QScopedPointer<QTemporaryDir> dataDir;
};

void tst_SlowServices::initTestCase()
{
    QVERIFY(standIn.start());
}

void tst_SlowServices::init()
{
    QVERIFY(standIn.reset());
    QVERIFY(standIn.setStartAnnouncements(false, 0));
    dataDir.reset(new QTemporaryDir);
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir->path()));
}

void tst_SlowServices::referenceAnsweredLate_data()
{
    QTest::addColumn<bool>("satellite");
    QTest::newRow("position") << false;
    QTest::newRow("satellite") << true;
}

// A reference answered after the bus's time-out is held all the same: the
// provider's reports are the source's, before and after, and the reference
// goes back when the source stops.
void tst_SlowServices::referenceAnsweredLate()
{
    QFETCH(bool, satellite);

    QVERIFY(standIn.setReplyDelay(AddReference, LateAnswer));
    // The stand-in reports once it has answered the reference.
    QVERIFY(standIn.setPeriodicReports(1000, 500));
    QGeoPositionInfoSourceGeoclueMaster position;
    QGeoSatelliteInfoSourceGeoclueMaster satellites;
    QSignalSpy fixes(&position, &QGeoPositionInfoSource::positionUpdated);
    PositionFailureSpy positionFailures(&position);
    SourceRecorder recorder(&satellites);
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (satellite)
        satellites.startUpdates();
    else
        position.startUpdates();
    const auto reports = [&] { return satellite ? recorder.count(QStringLiteral("view")) : int(fixes.count()); };

    QVERIFY(standIn.waitForCall(AddReference, 2));
    // Past the time-out, and past the answer: the reports that come are published.
    QTRY_VERIFY_WITH_TIMEOUT(sinceStart.elapsed() > LateAnswer && reports() >= 2, LateAnswer + EventWithin);
    const int published = reports();
    QTRY_VERIFY_WITH_TIMEOUT(reports() > published, EventWithin);
    QCOMPARE(positionFailures.errors.count(), 0);
    QCOMPARE(recorder.errors.size(), 0);

    if (satellite)
        satellites.stopUpdates();
    else
        position.stopUpdates();
    QVERIFY(standIn.waitUntilReleased());
    QCOMPARE(StandIn::members(standIn.calls(StandIn::providerService)).count(RemoveReference), 1);
}

// A master that makes the client only after the source told its failure:
// the client is given back, as for a close while "Create" is on its way.
void tst_SlowServices::clientMadeLate()
{
    QVERIFY(standIn.setReplyDelay(QStringLiteral("Create"), LateAnswer));
    QGeoPositionInfoSourceGeoclueMaster source;
    PositionFailureSpy failures(&source);
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTest::ignoreMessage(QtCriticalMsg,
                         "Failed to create Geoclue client interface. Geoclue error: org.freedesktop.DBus.Error.NoReply");
    source.startUpdates();

    // Told when it is due, not when the answer comes.
    QTRY_COMPARE_WITH_TIMEOUT(failures.errorList(),
                              QList<QGeoPositionInfoSource::Error> {QGeoPositionInfoSource::UnknownSourceError},
                              LateAnswer + EventWithin);
    QVERIFY2(sinceStart.elapsed() < LateAnswer, qPrintable(QString::number(sinceStart.elapsed())));

    QVERIFY(standIn.waitForCall(RemoveReference, 1, LateAnswer + EventWithin));
    const QVector<StandInCall> calls = standIn.calls(StandIn::masterService);
    QCOMPARE(StandIn::members(calls),
             (QStringList {QStringLiteral("Create"), AddReference, RemoveReference}));
    QCOMPARE(calls.at(1).path, StandIn::clientPath(0));
    QCOMPARE(calls.at(2).path, StandIn::clientPath(0));
    QCOMPARE(standIn.heldReferences(StandIn::masterService), 0);
}

QTEST_GUILESS_MAIN(tst_SlowServices)
#include "tst_slowservices.moc"
