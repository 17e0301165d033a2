// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geoclueaccuracy.h"
#include "qgeopositioninfosourcegeocluemaster.h"
#include "recordfiles.h"
#include "standin.h"
#include "testwaits.h"

#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusMetaType>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <sys/stat.h>

namespace {

// The fix in the records that each build writes (fixtures/lastfix-utc-qt5.bin
// and lastfix-utc-qt6.bin, each the file that build's source saves for this
// fix) and that earlier builds wrote in local time, in UTC
// (fixtures/lastfix-qt5.bin and lastfix-qt6.bin).
const QGeoCoordinate FixtureCoordinate(52.5163, 13.3777, 34.5);
// 1700000000 seconds since the epoch is 2023-11-14 22:13:20 UTC, the same moment as the date and
// time below. Both forms are needed: records in UTC are compared as an instant, records in local
// time by their clock reading.
const int FixtureTimestamp = 1700000000;
const QDate FixtureUtcDate(2023, 11, 14);
const QTime FixtureUtcTime(22, 13, 20);

} // namespace

class tst_LastKnownPosition : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void roundTrip_data();
    void roundTrip();
    void loadedFixDeliveredAfterStart();
    void satelliteFixOnlyAfterDetailedReport();
    void nothingWrittenWithoutValidFix();
    void damagedFileIsNoFix_data();
    void damagedFileIsNoFix();
    void loadedFixWrittenBack();
    void ownerOnly_data();
    void ownerOnly();
    void freshAccountKeepsItsFix();
    void readsTheRecordOfEitherBuild_data();
    void readsTheRecordOfEitherBuild();
    void writesTheRecordOfThisBuild();

private:
    // Follows dataDir, so it holds only after init() has run; a test that moves XDG_DATA_HOME
    // elsewhere has to build its own path.
    QString filePath() const { return dataDir->path() + QLatin1String("/vellumark"); }
    // Publishes one fix on a running source through the provider's signals,
    // true once it is out; the wait ends then, or after timeoutMs.
    bool publish(QGeoPositionInfoSourceGeoclueMaster *source, int fields, double latitude, double longitude,
                 double altitude, const GeoclueAccuracy &acc, bool withVelocity = false, int timeoutMs = 10000);
    // Lets a short-lived source publish a detailed fix and returns the bytes it leaves on disk. An
    // empty result means that publishing failed, so callers check for it first.
    QByteArray validRecord();

    StandIn standIn;
    // Replaced before each test and data row; dropping the old object removes its directory, so no
    // record leaks from one test into the next.
    QScopedPointer<QTemporaryDir> dataDir;
    // Goes up by one with each publish() and is not reset between tests, so a report can be told
    // from a loaded fix by its timestamp.
    int nextTimestamp = 1700000000;
};

void tst_LastKnownPosition::initTestCase()
{
    // publish() sends the accuracy inside a QVariant as a signal argument, so its type has to be
    // registered before the first test runs.
    GeoclueAccuracy::registerMetaType();
    QVERIFY(standIn.start());
}

void tst_LastKnownPosition::init()
{
    QVERIFY(standIn.reset());
    QVERIFY(standIn.setReplyNone(QStringLiteral("GetPosition")));
    QVERIFY(standIn.setStartAnnouncements(false, 0));
    dataDir.reset(new QTemporaryDir);
    // Must be set before a test constructs its source, since the record is looked up under this
    // directory during construction.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir->path()));
}

bool tst_LastKnownPosition::publish(QGeoPositionInfoSourceGeoclueMaster *source, int fields, double latitude,
                                    double longitude, double altitude, const GeoclueAccuracy &acc, bool withVelocity,
                                    int timeoutMs)
{
    const int timestamp = nextTimestamp++;
    QSignalSpy updates(source, &QGeoPositionInfoSource::positionUpdated);
    // Counted before the start, so that a call left from an earlier publish() in the same test
    // cannot satisfy the wait: with one call already seen, it waits for the second.
    const int before = standIn.callsTo(QStringLiteral("SetOptions")).size();
    source->startUpdates();
    if (!standIn.waitForCall(QStringLiteral("SetOptions"), before + 1))
        return false;
    const QString service = QString(StandIn::providerService);
    const QString path = QString(StandIn::providerPath);
    // Velocity goes out ahead of the position, so that the fix published for the position can
    // already carry the ground speed roundTrip() looks for.
    if (withVelocity
        && !standIn.emitSignal(service, path, StandIn::velocityInterface,
                               QStringLiteral("VelocityChanged"), {7, 0, 10.0, 90.0, 1.0})) {
        return false;
    }
    if (!standIn.emitSignal(service, path, StandIn::positionInterface,
                            QStringLiteral("PositionChanged"),
                            {fields, timestamp, latitude, longitude, altitude, QVariant::fromValue(acc)})) {
        return false;
    }
    // A loaded fix may be delivered first; wait for this report's.
    const bool arrived = QTest::qWaitFor([&] {
        for (const QList<QVariant> &update : updates) {
            // If the loaded fix is from 1700000000 and this report from 1700000001, the first
            // update does not end the wait and the second does.
            if (update.first().value<QGeoPositionInfo>().timestamp().toSecsSinceEpoch() == timestamp)
                return true;
        }
        return false;
    }, timeoutMs);
    source->stopUpdates();
    return arrived;
}

QByteArray tst_LastKnownPosition::validRecord()
{
    {
        // The block ends the source before the file is read, because the record is only counted on
        // once the source is gone.
        QGeoPositionInfoSourceGeoclueMaster source;
        if (!publish(&source, 7, 52.5, 13.25, 34.0, GeoclueAccuracy(GeoclueAccuracy::Detailed, 5.0, 8.0)))
            return QByteArray();
    }
    return contents(filePath());
}

void tst_LastKnownPosition::roundTrip_data()
{
    QTest::addColumn<int>("fields");
    // The altitude argument is 34.0 in both rows; only the fields value decides whether it counts,
    // so 7 must give a 3D coordinate and 3 a 2D one.
    QTest::newRow("with altitude") << 7;
    QTest::newRow("without altitude") << 3;
}

void tst_LastKnownPosition::roundTrip()
{
    QFETCH(int, fields);

    QGeoPositionInfo published;
    {
        QGeoPositionInfoSourceGeoclueMaster source;
        QVERIFY(!QFile::exists(filePath()));
        QVERIFY(publish(&source, fields, 52.5, 13.25, 34.0, GeoclueAccuracy(GeoclueAccuracy::Detailed, 5.0, 8.0), true));
        published = source.lastKnownPosition();
        // Without these two checks the loop at the end would prove nothing: the attributes must be
        // there before saving for their absence after loading to mean that the record leaves them
        // out.
        QVERIFY(published.hasAttribute(QGeoPositionInfo::HorizontalAccuracy));
        QVERIFY(published.hasAttribute(QGeoPositionInfo::GroundSpeed));
    }
    QVERIFY(QFile::exists(filePath()));

    QGeoPositionInfoSourceGeoclueMaster restarted;
    const QGeoPositionInfo loaded = restarted.lastKnownPosition();
    QCOMPARE(loaded.coordinate(), published.coordinate());
    QCOMPARE(loaded.coordinate().type(), fields == 7 ? QGeoCoordinate::Coordinate3D : QGeoCoordinate::Coordinate2D);
    QCOMPARE(loaded.timestamp().toSecsSinceEpoch(), published.timestamp().toSecsSinceEpoch());
    QCOMPARE(loaded.timestamp().timeSpec(), Qt::LocalTime);  // as published
    // Walks the enum by value from Direction to VerticalAccuracy, a range that takes in the ground
    // speed and horizontal accuracy checked above.
    for (int attribute = QGeoPositionInfo::Direction; attribute <= QGeoPositionInfo::VerticalAccuracy; ++attribute)
        QVERIFY(!loaded.hasAttribute(QGeoPositionInfo::Attribute(attribute)));
}

void tst_LastKnownPosition::loadedFixDeliveredAfterStart()
{
    QVERIFY(!validRecord().isEmpty());

    QGeoPositionInfoSourceGeoclueMaster source;
    const QGeoPositionInfo loaded = source.lastKnownPosition();
    QVERIFY(loaded.isValid());
    QSignalSpy updates(&source, &QGeoPositionInfoSource::positionUpdated);
    source.startUpdates();
    // The loaded fix must not be emitted from inside startUpdates(); it arrives once the event
    // loop runs.
    QCOMPARE(updates.count(), 0);
    // A second start while that delivery is still pending must not queue another one. The 100 ms
    // wait below gives a duplicate time to show up.
    source.startUpdates();
    QTRY_COMPARE_WITH_TIMEOUT(updates.count(), 1, EventWithin);
    QCOMPARE(updates.first().first().value<QGeoPositionInfo>(), loaded);
    QTest::qWait(100);
    QCOMPARE(updates.count(), 1);
}

void tst_LastKnownPosition::satelliteFixOnlyAfterDetailedReport()
{
    QVERIFY(!validRecord().isEmpty());

    QGeoPositionInfoSourceGeoclueMaster source;
    QVERIFY(source.lastKnownPosition(false).isValid());
    // The record came from a Detailed report, yet a loaded fix does not count as a satellite fix.
    QVERIFY(!source.lastKnownPosition(true).isValid());

    QVERIFY(publish(&source, 3, 1.0, 2.0, 0.0, GeoclueAccuracy(GeoclueAccuracy::Level(4), 1.0, 1.0)));
    QVERIFY(!source.lastKnownPosition(true).isValid());
    // Same coordinate as the report before, so the accuracy level is what makes the difference.
    QVERIFY(publish(&source, 3, 1.0, 2.0, 0.0, GeoclueAccuracy(GeoclueAccuracy::Detailed, 1.0, 1.0)));
    QCOMPARE(source.lastKnownPosition(true).coordinate(), QGeoCoordinate(1.0, 2.0));
}

void tst_LastKnownPosition::nothingWrittenWithoutValidFix()
{
    {
        QGeoPositionInfoSourceGeoclueMaster source;
    }
    QVERIFY(!QFile::exists(filePath()));

    const QByteArray record = validRecord();
    QVERIFY(!record.isEmpty());
    {
        QGeoPositionInfoSourceGeoclueMaster source;
        const QGeoPositionInfo loaded = source.lastKnownPosition();
        QVERIFY(loaded.isValid());
        // A report without a coordinate on the globe is no fix: not published, not kept.
        QVERIFY(!publish(&source, 3, qQNaN(), 2.0, 0.0, GeoclueAccuracy(), false, 1000));
        QCOMPARE(source.lastKnownPosition(), loaded);
    }
    // The source still held the loaded fix when it was destroyed, so the file must have the same
    // bytes as before.
    QCOMPARE(contents(filePath()), record);
}

void tst_LastKnownPosition::damagedFileIsNoFix_data()
{
    // Zero or more is a number of bytes; -1 stands for all but the last byte and -2 for half the
    // record. In the garbled row it is the number of junk bytes instead.
    QTest::addColumn<int>("keep");
    QTest::addColumn<bool>("garble");

    QTest::newRow("empty") << 0 << false;
    QTest::newRow("one byte") << 1 << false;
    QTest::newRow("half") << -2 << false;
    QTest::newRow("all but one byte") << -1 << false;
    QTest::newRow("random bytes") << 8 << true;
}

void tst_LastKnownPosition::damagedFileIsNoFix()
{
    QFETCH(int, keep);
    QFETCH(bool, garble);

    const QByteArray record = validRecord();
    // Makes sure that each shortened row really cuts something off and that half a record is not
    // empty.
    QVERIFY(record.size() > 8);
    QByteArray damaged;
    if (garble) {
        // A fixed pattern, the same in each run: i = 0 gives 0xA5, i = 1 gives 0xA5 ^ 0x25 = 0x80.
        for (int i = 0; i < keep; ++i)
            damaged.append(char(0xA5 ^ (i * 37)));
    } else {
        // For a record of 40 bytes, -2 would give 20 and -1 would give 39.
        const int size = keep >= 0 ? keep : (keep == -2 ? record.size() / 2 : record.size() - 1);
        damaged = record.left(size);
    }
    QVERIFY(writeFile(filePath(), damaged));

    {
        QGeoPositionInfoSourceGeoclueMaster source;
        QVERIFY(!source.lastKnownPosition(false).isValid());
        QSignalSpy updates(&source, &QGeoPositionInfoSource::positionUpdated);
        source.startUpdates();
        // Waits until the start has reached the service, then a little longer, so that a fix
        // wrongly taken from the file would have had time to be delivered.
        QVERIFY(standIn.waitForCall(QStringLiteral("SetOptions")));
        QTest::qWait(50);
        QCOMPARE(updates.count(), 0);
    }
    // A source that never had a valid fix writes nothing, so even a damaged file stays as it was.
    QCOMPARE(contents(filePath()), damaged);
}

void tst_LastKnownPosition::loadedFixWrittenBack()
{
    const QByteArray record = validRecord();
    QVERIFY(!record.isEmpty());
    {
        QGeoPositionInfoSourceGeoclueMaster source;
        // The fix is already in memory here. With the file gone, the bytes compared below can only
        // have been written by this source.
        QVERIFY(QFile::remove(filePath()));
    }
    QCOMPARE(contents(filePath()), record);
}

void tst_LastKnownPosition::ownerOnly_data()
{
    QTest::addColumn<int>("olderMode");
    // -1 means that no file exists beforehand; the other rows are octal modes for chmod.
    QTest::newRow("new file") << -1;
    QTest::newRow("replacing a 0644 file") << 0644;
    QTest::newRow("replacing a 0666 file") << 0666;
}

void tst_LastKnownPosition::ownerOnly()
{
    QFETCH(int, olderMode);

    if (olderMode >= 0) {
        QVERIFY(writeFile(filePath(), QByteArray("old")));
        QCOMPARE(::chmod(QFile::encodeName(filePath()).constData(), mode_t(olderMode)), 0);
    }
    // With a mask of 077, a file created as 0666 would come out as 0600 and hide a careless
    // writer. A mask of 0 removes no bits, so the mode found must be the writer's own choice. It
    // stays in force until the source is destroyed.
    const mode_t previousMask = ::umask(0);
    {
        QGeoPositionInfoSourceGeoclueMaster source;
        const bool published = publish(&source, 3, 1.0, 2.0, 0.0, GeoclueAccuracy());
        // QVERIFY returns from the function on failure, and the mask belongs to the whole process,
        // so it is put back first.
        if (!published)
            ::umask(previousMask);
        QVERIFY(published);
    }
    ::umask(previousMask);

    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(filePath()).constData(), &info), 0);
    // 07777 drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky.
    QCOMPARE(int(info.st_mode & 07777), 0600);
    // The mode alone could be met by tightening the old file; this shows that its contents were
    // replaced too.
    QVERIFY(contents(filePath()) != QByteArray("old"));
}

// A new user has no data directory yet: it is made as the base directory
// rules say (0700, parents too), and the record stays the user's alone.
void tst_LastKnownPosition::freshAccountKeepsItsFix()
{
    // None of the three levels below dataDir exists yet. The loop further down checks the
    // outermost and the innermost of them.
    const QString home = dataDir->path() + QLatin1String("/fresh/.local/share");
    qputenv("XDG_DATA_HOME", QFile::encodeName(home));
    {
        QGeoPositionInfoSourceGeoclueMaster source;
        QVERIFY(!source.lastKnownPosition().isValid());
        QVERIFY(publish(&source, 3, 1.0, 2.0, 0.0, GeoclueAccuracy()));
    }
    for (const QString &dir : {home, dataDir->path() + QLatin1String("/fresh")}) {
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(dir).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
    }
    // Qt reports the owner's rights and the current user's rights separately, so mode 0600 on
    // one's own file shows up as these four flags.
    QCOMPARE(QFile::permissions(home + QLatin1String("/vellumark")),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    QGeoPositionInfoSourceGeoclueMaster next;
    QCOMPARE(next.lastKnownPosition().coordinate(), QGeoCoordinate(1.0, 2.0));
}

// A device moved from a Qt 5 build of the plugin to a Qt 6 build, or back,
// keeps its last fix; so does one updated from a build that wrote local time,
// whose record is read as local time here.
void tst_LastKnownPosition::readsTheRecordOfEitherBuild_data()
{
    QTest::addColumn<QString>("fixture");
    // Chooses how the timestamp is compared: by clock reading when true, as an instant when false.
    QTest::addColumn<bool>("localTime");
    QTest::newRow("written by the Qt 5 build") << QStringLiteral("lastfix-utc-qt5.bin") << false;
    QTest::newRow("written by the Qt 6 build") << QStringLiteral("lastfix-utc-qt6.bin") << false;
    QTest::newRow("written by an earlier Qt 5 build") << QStringLiteral("lastfix-qt5.bin") << true;
    QTest::newRow("written by an earlier Qt 6 build") << QStringLiteral("lastfix-qt6.bin") << true;
}

void tst_LastKnownPosition::readsTheRecordOfEitherBuild()
{
    QFETCH(QString, fixture);
    QFETCH(bool, localTime);

    const QByteArray record = contents(QStringLiteral(GEOCLUE_FIXTURES "/") + fixture);
    QVERIFY(!record.isEmpty());
    QVERIFY(writeFile(filePath(), record));

    QGeoPositionInfoSourceGeoclueMaster source;
    const QGeoPositionInfo loaded = source.lastKnownPosition();
    QVERIFY(loaded.isValid());
    QCOMPARE(loaded.coordinate(), FixtureCoordinate);
    QCOMPARE(loaded.coordinate().type(), QGeoCoordinate::Coordinate3D);
    QCOMPARE(loaded.timestamp().timeSpec(), Qt::LocalTime);
    // A record in local time reads 22:13:20 in whatever zone the test runs, so its instant varies:
    // at UTC+1 it would be 1699996400. For a UTC record the instant is fixed and the clock reading
    // varies.
    if (localTime) {
        QCOMPARE(loaded.timestamp().date(), FixtureUtcDate);
        QCOMPARE(loaded.timestamp().time(), FixtureUtcTime);
    } else {
        QCOMPARE(loaded.timestamp().toSecsSinceEpoch(), qint64(FixtureTimestamp));
    }
}

void tst_LastKnownPosition::writesTheRecordOfThisBuild()
{
    {
        QGeoPositionInfoSourceGeoclueMaster source;
        // The timestamp is part of the record, and earlier tests have moved the counter on, so it
        // is set back to the fixture's value for the bytes to match.
        nextTimestamp = FixtureTimestamp;
        QVERIFY(publish(&source, 7, FixtureCoordinate.latitude(), FixtureCoordinate.longitude(),
                        FixtureCoordinate.altitude(), GeoclueAccuracy(GeoclueAccuracy::Detailed, 5.0, 8.0), true));
    }
    // The fixture follows the major version of Qt compiled against, for example
    // lastfix-utc-qt6.bin under Qt 6.
    const QString fixture = QStringLiteral(GEOCLUE_FIXTURES "/lastfix-utc-qt%1.bin").arg(QT_VERSION_MAJOR);
    const QByteArray expected = contents(fixture);
    QVERIFY(!expected.isEmpty());
    // Compared as hex so that a mismatch prints legibly.
    QCOMPARE(contents(filePath()).toHex(), expected.toHex());
}

QTEST_GUILESS_MAIN(tst_LastKnownPosition)
#include "tst_lastknownposition.moc"
