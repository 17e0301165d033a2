// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geoclueaccuracy.h"
#include "geocluesatellitelist.h"
#include "lastfixstore.h"
#include "positionfailurespy.h"
#include "qgeopositioninfosourcegeocluemaster.h"
#include "recordfiles.h"
#include "qgeosatelliteinfosourcegeocluemaster.h"
#include "satellitefailurespy.h"
#include "standin.h"
#include "testwaits.h"

#include <QtCore/QDataStream>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <algorithm>

#include <functional>

namespace {

bool received(const QSignalSpy &updates, double latitude)
{
    for (const QList<QVariant> &update : updates) {
        if (update.first().value<QGeoPositionInfo>().coordinate().latitude() == latitude)
            return true;
    }
    return false;
}

// The barrier after a source's call whose answer is delayed: the same call
// of our own, delayed alike, is answered after it on the same connection, so
// once ours is back and handled, the source's answer has been handled too.
bool answeredAfter(const QString &interface, const QString &member)
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(StandIn::providerService, StandIn::providerPath, interface, member));
    // The blocking call above returns without running the event loop, so an earlier answer meant
    // for an object of this thread may still be queued. This step delivers it; without it the
    // barrier would return too soon.
    QCoreApplication::processEvents();
    // An error or a reply time-out gives false, so a barrier that did not hold fails the caller's
    // check.
    return reply.type() == QDBusMessage::ReplyMessage;
}

// Gives the resident memory of this process in KiB, or -1 when the status file or its VmRSS line
// cannot be had.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0, so the text is read in one go and not in a loop that
    // asks for the end of the file.
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // From "VmRSS:     5120 kB", mid(6) drops the label, trimmed() the blanks around the rest,
        // and the first word left is 5120.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// What a row of dataLocationFaults does before and after the source runs.
using LocationSetUp = std::function<bool(const QString &dir, QString *location)>;
using LocationCheck = std::function<void(const QString &location)>;

} // namespace

// QTest::addColumn() and QFETCH carry both function types in a QVariant, which needs this
// declaration. It has to stand at global scope, hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(LocationSetUp)
Q_DECLARE_METATYPE(LocationCheck)

class tst_Faults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void servicesLeaveAndComeBack_data();
    void servicesLeaveAndComeBack();
    void satelliteServicesLeaveAndComeBack();
    void createNeverAnswered();
    void dataLocationFaults_data();
    void dataLocationFaults();
    void largeFileReadsOneRecord_data();
    void largeFileReadsOneRecord();
    void concurrentWritersLeaveOneRecord();
    void olderFixNeverReplacesNewer_data();
    void olderFixNeverReplacesNewer();
    void terminatedApplicationKeepsItsFix();
    void destroyedWithPositionReplyInFlight();
    void destroyedWithSatelliteReplyInFlight();

private:
    // Takes the latitude that received() looks for afterwards, so a test that sends two fixes
    // gives each its own.
    bool emitPosition(double latitude);

    StandIn standIn;
    // Replaced before each test. Deleting the old QTemporaryDir also removes its files, so no
    // record passes from one test to the next.
    QScopedPointer<QTemporaryDir> dataDir;
};

void tst_Faults::initTestCase()
{
    // QtDBus can marshal a type of our own only once it is registered, and emitPosition() puts a
    // GeoclueAccuracy into its signal.
    GeoclueAccuracy::registerMetaType();
    QVERIFY(standIn.start());
}

// Qt Test runs this before each test function, and for a data-driven one before each row.
void tst_Faults::init()
{
    QVERIFY(standIn.reset());
    QVERIFY(standIn.setStartAnnouncements(false, 0));
    dataDir.reset(new QTemporaryDir);
    // Set before the test makes a source, which loads its record from this directory when
    // constructed. Child processes started by a test inherit the value too.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir->path()));
}

bool tst_Faults::emitPosition(double latitude)
{
    GeoclueAccuracy accuracy;
    accuracy.setLevel(GeoclueAccuracy::Detailed);
    // Newer than the stand-in's own fix of now, which the source asks for first.
    const int later = int(QDateTime::currentSecsSinceEpoch()) + 60;
    // The result only tells of the sending. The signal reaches the source through the event loop,
    // so callers go on to wait on their spy.
    return standIn.emitSignal(StandIn::providerService, StandIn::providerPath, StandIn::positionInterface,
                              QStringLiteral("PositionChanged"),
                              {3, later, latitude, 2.0, 0.0, QVariant::fromValue(accuracy)});
}

void tst_Faults::servicesLeaveAndComeBack_data()
{
    QTest::addColumn<bool>("masterLeaves");
    QTest::addColumn<bool>("providerLeaves");

    QTest::newRow("master") << true << false;
    QTest::newRow("provider") << false << true;
    QTest::newRow("both") << true << true;
}

void tst_Faults::servicesLeaveAndComeBack()
{
    QFETCH(bool, masterLeaves);
    QFETCH(bool, providerLeaves);

    QGeoPositionInfoSourceGeoclueMaster source;
    QSignalSpy updates(&source, &QGeoPositionInfoSource::positionUpdated);
    source.startUpdates();
    // The call serves as the sign that the source is set up. D-Bus keeps no signals for later
    // subscribers, so a fix sent too early would be lost and the wait below would run out.
    QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));
    QVERIFY(emitPosition(10.0));
    QTRY_VERIFY_WITH_TIMEOUT(!updates.isEmpty(), EventWithin);

    if (masterLeaves)
        QVERIFY(standIn.removeService(StandIn::masterService));
    if (providerLeaves)
        QVERIFY(standIn.removeService(StandIn::providerService));
    // Gone services are neither a crash nor an error; nothing arrives.
    QTest::qWait(100);
    // Counted after the quiet wait and before the services return, so the comparison at the end
    // asks for a publication made since then.
    const int before = updates.count();
    if (masterLeaves)
        QVERIFY(standIn.addService(StandIn::masterService));
    if (providerLeaves)
        QVERIFY(standIn.addService(StandIn::providerService));
    // The "SetOptions" of the first start is still in the list. Left there, it would satisfy the
    // wait after the restart at once, before the source had reached the new service.
    QVERIFY(standIn.clearCalls());

    // A stopped and restarted source works with the new service.
    source.stopUpdates();
    source.startUpdates();
    QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));
    QVERIFY(emitPosition(20.0));
    // Waits for the value and not for a count, as another fix may be published before this one.
    QTRY_VERIFY_WITH_TIMEOUT(received(updates, 20.0), EventWithin);
    QVERIFY(updates.count() > before);
    QCOMPARE(source.error(), QGeoPositionInfoSource::NoError);
}

void tst_Faults::satelliteServicesLeaveAndComeBack()
{
    QGeoSatelliteInfoSourceGeoclueMaster source;
    QSignalSpy inView(&source, &QGeoSatelliteInfoSource::satellitesInViewUpdated);
    SatelliteFailureSpy failures(&source);
    source.startUpdates();
    // Waits for the second "AddReference", not just the first, so that the services vanish while
    // both references are held.
    QVERIFY(standIn.waitForCall(QStringLiteral("AddReference"), 2));

    QVERIFY(standIn.removeService(StandIn::masterService));
    QVERIFY(standIn.removeService(StandIn::providerService));
    QTest::qWait(100);
    QVERIFY(standIn.addService(StandIn::masterService));
    QVERIFY(standIn.addService(StandIn::providerService));
    QVERIFY(standIn.clearCalls());

    // Stopping gives both up at once and says nothing.
    source.stopUpdates();
    // A time-out told late would only show once the event loop has run for a while, so the count
    // is read after this wait.
    QTest::qWait(100);
    QCOMPARE(failures.timeouts.count(), 0);
    // Drops what the first run reported; otherwise an old report could satisfy the check at the
    // end.
    inView.clear();
    source.startUpdates();
    // As with positions, the signal must not be sent before the restarted source has got to the
    // provider.
    QVERIFY(standIn.waitForReference(StandIn::providerService));
    QGeoSatelliteInfo satellite;
    satellite.setSatelliteIdentifier(17);
    // The list carries exactly one satellite, so a report of size 1 is told apart from the empty
    // lists of an expired wait, which have size 0.
    QVERIFY(standIn.emitSignal(StandIn::providerService, StandIn::providerPath, StandIn::satelliteInterface,
                               QStringLiteral("SatelliteChanged"),
                               {0, 1, 1, QVariant::fromValue(QList<int> {17}),
                                QVariant::fromValue(GeoclueSatelliteList({satellite}))}));
    // On a loaded machine the wait for a first report (3 s) may run out
    // first and tell empty lists: the report still comes after them.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(inView.cbegin(), inView.cend(), [](const QList<QVariant> &update) {
        return update.first().value<QList<QGeoSatelliteInfo>>().size() == 1;
    }), EventWithin);
    QCOMPARE(source.error(), QGeoSatelliteInfoSource::NoError);
}

void tst_Faults::createNeverAnswered()
{
    // Set before the source starts, as its first "Create" is the call to be left open.
    QVERIFY(standIn.setReplyNone(QStringLiteral("Create")));
    QGeoPositionInfoSourceGeoclueMaster source;
    PositionFailureSpy failures(&source);

    // Nothing waits for the master: the caller gets control back at once,
    // and the failure is told when the call ends (here the master goes away
    // before it answers, as the bus's reply time-out would end it later).
    QElapsedTimer elapsed;
    elapsed.start();
    source.startUpdates();
    // A blocking "Create" would hold startUpdates() until the reply time-out, 25 seconds by
    // default in QtDBus, so 100 ms leaves room for a slow machine and still tells the two apart.
    QVERIFY2(elapsed.elapsed() < 100, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(failures.errors.count(), 0);
    // The call must have arrived before the master leaves. Otherwise it would fail for want of a
    // service, which is a different case from an answer that never comes.
    QVERIFY(standIn.waitForCall(QStringLiteral("Create")));
    QVERIFY(standIn.removeService(StandIn::masterService));
    QTRY_COMPARE_WITH_TIMEOUT(failures.errors.count(), 1, EventWithin);
    QCOMPARE(source.error(), QGeoPositionInfoSource::UnknownSourceError);
    // The master is back before the restart below, which needs it to answer. The comparison that
    // follows takes in the whole call list, so an "AddReference" or a second "Create" would fail
    // it.
    QVERIFY(standIn.addService(StandIn::masterService));

    // Nothing half open: no reference was taken, and a later try starts afresh.
    QCOMPARE(StandIn::members(standIn.calls()), QStringList {QStringLiteral("Create")});
    // Without this the second "Create" would stay open like the first, and "PositionStart" would
    // never be called.
    QVERIFY(standIn.setReplyDefault(QStringLiteral("Create")));
    source.stopUpdates();
    source.startUpdates();
    QVERIFY(standIn.waitForCall(QStringLiteral("PositionStart")));
}

void tst_Faults::dataLocationFaults_data()
{
    // A set-up turns the test's directory into the data location to use;
    // a check looks at the location after a source has written its fix there.
    QTest::addColumn<LocationSetUp>("setUp");
    QTest::addColumn<LocationCheck>("check");

    QTest::newRow("missing directory")
        << LocationSetUp([](const QString &dir, QString *location) {
               *location = dir + QLatin1String("/missing");
               // Nothing is created here: the absence of the directory is the case under test, and
               // the check expects the source to have made it.
               return true;
           })
        << LocationCheck([](const QString &location) {
               // Made for the record, as a new account's data directory is.
               QVERIFY(QFileInfo(location).isDir());
               QVERIFY(QFileInfo::exists(location + QLatin1String("/vellumark")));
           });
    QTest::newRow("data location is a file")
        << LocationSetUp([](const QString &dir, QString *location) {
               *location = dir + QLatin1String("/plain-file");
               // No directory can be made where a plain file stands, so the fix cannot be stored.
               // The check asks that the file is left as it was.
               return writeFile(*location, "not a directory");
           })
        << LocationCheck([](const QString &location) {
               QCOMPARE(contents(location), QByteArray("not a directory"));
           });
    QTest::newRow("record path is a directory")
        << LocationSetUp([](const QString &dir, QString *location) {
               *location = dir;
               // The record's own name is taken by a directory, which no file can be renamed onto
               // or opened over for writing. The directory must still be there afterwards.
               return QDir().mkdir(dir + QLatin1String("/vellumark"));
           })
        << LocationCheck([](const QString &location) {
               QVERIFY(QFileInfo(location + QLatin1String("/vellumark")).isDir());
           });
    QTest::newRow("random bytes")
        << LocationSetUp([](const QString &dir, QString *location) {
               *location = dir;
               // A fixed seed gives the same 4096 bytes in each run, so a failure can be repeated.
               QRandomGenerator random(42);
               QByteArray bytes;
               for (int i = 0; i < 4096; ++i)
                   bytes.append(char(random.bounded(256)));
               return writeFile(dir + QLatin1String("/vellumark"), bytes);
           })
        << LocationCheck([](const QString &location) {
               // Replaced by the new fix, complete.
               QGeoPositionInfo saved;
               QDataStream in(contents(location + QLatin1String("/vellumark")));
               // The stream version decides how the fields are laid out, so it is set before the
               // first read and must be the one the record was written with.
               in.setVersion(RecordVersion);
               in >> saved;
               QCOMPARE(in.status(), QDataStream::Ok);
               QCOMPARE(saved.coordinate().latitude(), 30.0);
           });
}

void tst_Faults::dataLocationFaults()
{
    QFETCH(LocationSetUp, setUp);
    QFETCH(LocationCheck, check);

    QString location;
    QVERIFY(setUp(dataDir->path(), &location));
    // Replaces the value from init(), once the set-up has prepared the location and before the
    // source is made.
    qputenv("XDG_DATA_HOME", QFile::encodeName(location));

    {
        // The source may also store its fix while it is destroyed. The block ends its life first,
        // so check() sees the final state of the location.
        QGeoPositionInfoSourceGeoclueMaster source;
        QSignalSpy updates(&source, &QGeoPositionInfoSource::positionUpdated);
        source.startUpdates();
        QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));
        QVERIFY(emitPosition(30.0));
        QTRY_VERIFY_WITH_TIMEOUT(received(updates, 30.0), EventWithin);
    }

    // A failed QVERIFY inside the check returns only from the lambda, but the failure is recorded
    // against this test. Code added after this call would still run.
    check(location);
}

void tst_Faults::largeFileReadsOneRecord_data()
{
    QTest::addColumn<bool>("endlessAttributes");
    QTest::newRow("a record and 100 MB behind it") << false;
    QTest::newRow("a record claiming endless attributes") << true;
}

void tst_Faults::largeFileReadsOneRecord()
{
    QFETCH(bool, endlessAttributes);

    const QGeoPositionInfo fix(QGeoCoordinate(12.5, 45.25, 3.0), QDateTime::fromSecsSinceEpoch(1700000000));
    const QString recordPath = dataDir->path() + QLatin1String("/vellumark");
    {
        QFile file(recordPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QDataStream out(&file);
        out.setVersion(RecordVersion);
        // The attribute count follows the timestamp and the coordinate in a record. Writing those
        // two by hand lets the count be 0xffffffff, with the junk standing where the attributes
        // would be.
        if (endlessAttributes)
            out << fix.timestamp() << fix.coordinate() << quint32(0xffffffff);
        else
            out << fix;
        // One block of 1048576 bytes written 100 times makes 104857600 bytes, while the test
        // itself holds only the one block.
        const QByteArray junk(1 << 20, '\x7f');
        for (int i = 0; i < 100; ++i)
            QVERIFY(file.write(junk) == junk.size());
    }

    // Measured after the file is written and just before the source is made, so the growth is that
    // of loading. The constructor alone loads the record; no start is needed.
    const qint64 residentBefore = residentKiB();
    QGeoPositionInfoSourceGeoclueMaster source;
    const qint64 grown = residentKiB() - residentBefore;
    // The limit is 4 MiB, where reading the whole file into memory would add about 102400 KiB.
    QVERIFY2(grown < 4096, qPrintable(QStringLiteral("grew by %1 KiB").arg(grown)));
    // A record whose attributes cannot be read through counts as no fix at all, although its
    // timestamp and coordinate are sound.
    if (endlessAttributes)
        QVERIFY(!source.lastKnownPosition().isValid());
    else
        QCOMPARE(source.lastKnownPosition().coordinate(), fix.coordinate());
}

void tst_Faults::concurrentWritersLeaveOneRecord()
{
    const int writers = 16;
    const QString shared = dataDir->path() + QLatin1String("/shared");
    const QString start = dataDir->path() + QLatin1String("/start");
    QVERIFY(QDir().mkdir(shared));

    QList<QGeoCoordinate> fixes;
    QVector<QProcess *> processes;
    for (int i = 0; i < writers; ++i) {
        const QString own = dataDir->path() + QStringLiteral("/own%1").arg(i);
        QVERIFY(QDir().mkdir(own));
        // Each writer gets a fix of its own: number 3 has 13.0, 23.0 and 103.0, stamped
        // 1700000003. A file mixed from two writers would then match none of them.
        const QGeoCoordinate coordinate(10.0 + i, 20.0 + i, 100.0 + i);
        fixes.append(coordinate);
        QVERIFY(writeFile(own + QLatin1String("/vellumark"),
                          record(QGeoPositionInfo(coordinate, QDateTime::fromSecsSinceEpoch(1700000000 + i)))));
        // The test object is the parent, so a process is still deleted if a failed check leaves
        // this function before the last loop.
        auto *process = new QProcess(this);
        // Errors go to the test's own output, which keeps the standard output for the "ready" line
        // read below.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(GEOCLUE_LASTFIX_WRITER), {own, shared, start});
        processes.append(process);
    }
    // Every writer has its fix loaded and waits at the line.
    for (QProcess *process : processes) {
        QVERIFY(process->waitForStarted());
        // Waiting this way runs the event loop, which QProcess needs to take in the child's
        // output.
        QVERIFY(QTest::qWaitFor([process] { return process->canReadLine(); }, 30000));
        QCOMPARE(process->readLine(), QByteArray("ready\n"));
    }
    // The one file releases all 16 writers. It is written only after the last has reported, so
    // that their saves overlap as far as possible.
    QVERIFY(writeFile(start, "go"));
    for (QProcess *process : processes) {
        QVERIFY(process->waitForFinished(30000));
        QCOMPARE(process->exitCode(), 0);
        delete process;
    }

    // Hidden files are listed too, so a temporary file left behind under a dotted name would also
    // be found.
    const QStringList left = QDir(shared).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, QStringList {QStringLiteral("vellumark")});
    QGeoPositionInfo saved;
    QDataStream in(contents(shared + QLatin1String("/vellumark")));
    in.setVersion(RecordVersion);
    in >> saved;
    QCOMPARE(in.status(), QDataStream::Ok);
    // Bytes behind the record would mean that remains of another write were left in the file.
    QVERIFY(in.atEnd());
    QVERIFY(saved.isValid());
    // Any writer's fix will do; the test does not ask for the newest, only for a whole one.
    QVERIFY(fixes.contains(saved.coordinate()));
}

void tst_Faults::olderFixNeverReplacesNewer_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<bool>("otherProcess");

    QTest::newRow("newer stored here") << "newer" << false;
    QTest::newRow("newer stored by another process") << "newer" << true;
    QTest::newRow("the record gone") << "gone" << false;
}

// A source that was made and never started holds the fix it loaded. When
// it is destroyed after another source stored a newer fix, that record
// stands; a record that has gone gets the loaded fix back.
void tst_Faults::olderFixNeverReplacesNewer()
{
    QFETCH(QString, meanwhile);
    QFETCH(bool, otherProcess);

    const QString own = dataDir->path() + QLatin1String("/own");
    const QString start = dataDir->path() + QLatin1String("/start");
    QVERIFY(QDir().mkdir(own));
    const QString ownRecord = own + QLatin1String("/vellumark");
    const QString sharedRecord = dataDir->path() + QLatin1String("/vellumark");
    const QGeoPositionInfo older(QGeoCoordinate(10.0, 20.0), QDateTime::fromSecsSinceEpoch(1000000000));
    const QGeoPositionInfo newer(QGeoCoordinate(52.5, 13.25), QDateTime::fromSecsSinceEpoch(1800000000));
    // The older fix lies in a directory of its own, so that it can be loaded while the shared
    // record is still absent.
    QVERIFY(writeFile(ownRecord, record(older)));

    QProcess writer;
    QScopedPointer<QGeoPositionInfoSourceGeoclueMaster> idle;
    if (otherProcess) {
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QStringLiteral(GEOCLUE_LASTFIX_WRITER), {own, dataDir->path(), start});
        QVERIFY(writer.waitForStarted());
        QVERIFY(QTest::qWaitFor([&writer] { return writer.canReadLine(); }, 30000));
        QCOMPARE(writer.readLine(), QByteArray("ready\n"));
    } else {
        // The variable points to the own directory only while the source is constructed, so it
        // loads the older fix. It is then moved to the shared directory, where the source is to
        // store on destruction.
        qputenv("XDG_DATA_HOME", QFile::encodeName(own));
        idle.reset(new QGeoPositionInfoSourceGeoclueMaster);
        QCOMPARE(idle->lastKnownPosition().coordinate(), older.coordinate());
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir->path()));
    }

    // Another source stores its fix, or the user clears the record.
    if (meanwhile == QLatin1String("newer"))
        QVERIFY(LastFixStore(sharedRecord).save(newer));

    // Both branches set off the late save: the start file lets the other process go on, and
    // reset() destroys the idle source in this one.
    if (otherProcess) {
        QVERIFY(writeFile(start, "go"));
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);
    } else {
        idle.reset();
    }

    QGeoPositionInfo saved;
    QDataStream in(contents(sharedRecord));
    in.setVersion(RecordVersion);
    in >> saved;
    QCOMPARE(in.status(), QDataStream::Ok);
    // With "newer", the stamp 1800000000 must outlast the attempt to store 1000000000. With "gone"
    // nothing was saved in between, and the older fix is expected.
    const QGeoPositionInfo &expected = meanwhile == QLatin1String("newer") ? newer : older;
    QCOMPARE(saved.coordinate(), expected.coordinate());
    QCOMPARE(saved.timestamp(), expected.timestamp());
}

void tst_Faults::terminatedApplicationKeepsItsFix()
{
    QVERIFY(standIn.setReplyNone(QStringLiteral("GetPosition")));
    QProcess holder;
    holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The child inherits XDG_DATA_HOME from init(), so its record ends up where the source made at
    // the end looks for it.
    holder.start(QStringLiteral(GEOCLUE_FIX_HOLDER), QStringList());
    QVERIFY(holder.waitForStarted());
    QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));
    QVERIFY(emitPosition(40.5));
    QTRY_VERIFY_WITH_TIMEOUT(holder.canReadLine(), EventWithin);
    // The line is also the signal to go on: termination comes only after the holder has reported
    // the fix and its stop.
    QCOMPARE(holder.readLine(), QByteArray("stopped 40.500000\n"));

    // Qt's default handling of SIGTERM: the process ends, no destructor runs.
    holder.terminate();
    QVERIFY(holder.waitForFinished(5000));
    // QProcess reports an end by signal as CrashExit. A NormalExit would mean that the holder shut
    // down in an orderly way, and the test would prove nothing about a sudden end.
    QCOMPARE(holder.exitStatus(), QProcess::CrashExit);

    QGeoPositionInfoSourceGeoclueMaster next;
    QCOMPARE(next.lastKnownPosition().coordinate().latitude(), 40.5);
}

void tst_Faults::destroyedWithPositionReplyInFlight()
{
    // The 200 ms leave time to delete the source between the arrival of its call and the answer.
    QVERIFY(standIn.setReplyDelay(QStringLiteral("GetPosition"), 200));
    auto *source = new QGeoPositionInfoSourceGeoclueMaster;
    // The time allowed is far longer than the delay, so the request is still open when the source
    // is deleted.
    source->requestUpdate(5000);
    QVERIFY(standIn.waitForCall(QStringLiteral("GetPosition")));
    delete source;
    // A sanitizer check: the reply still arrives, and handing it to the dead
    // source would be a use after free, which AddressSanitizer reports (a
    // plain build may not notice). The barrier makes sure it has arrived.
    QVERIFY(answeredAfter(StandIn::positionInterface, QStringLiteral("GetPosition")));
}

void tst_Faults::destroyedWithSatelliteReplyInFlight()
{
    QVERIFY(standIn.setReplyDelay(QStringLiteral("GetSatellite"), 200));
    auto *source = new QGeoSatelliteInfoSourceGeoclueMaster;
    QSignalSpy inView(source, &QGeoSatelliteInfoSource::satellitesInViewUpdated);
    source->startUpdates();
    QVERIFY(standIn.waitForCall(QStringLiteral("AddReference"), 2));
    QTRY_COMPARE_WITH_TIMEOUT(inView.count(), 1, EventWithin);  // the expiry with no report leaves the timer idle
    source->requestUpdate(5000);
    // The source must be deleted after its call is out and before the delayed reply is back.
    QVERIFY(standIn.waitForCall(QStringLiteral("GetSatellite")));
    delete source;
    // A sanitizer check, as for the position source.
    QVERIFY(answeredAfter(StandIn::satelliteInterface, QStringLiteral("GetSatellite")));
}

// Sets up a QCoreApplication, which gives the event loop that QtDBus and the waits need without
// asking for a display.
QTEST_GUILESS_MAIN(tst_Faults)
#include "tst_faults.moc"
