// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "lastfixstore.h"
#include "messagelog.h"
#include "recordfiles.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>
#include <QtTest/QtTest>

#include <functional>

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString Category = QStringLiteral("qt.positioning.geoclue");

// Longitude and altitude are fixed, so two fixes made here differ only in latitude and time. With
// the default time, fixAt(1.0) and fixAt(2.0) differ in latitude alone.
QGeoPositionInfo fixAt(double latitude, qint64 seconds = 1700000000)
{
    return QGeoPositionInfo(QGeoCoordinate(latitude, 13.25, 34.0), QDateTime::fromSecsSinceEpoch(seconds));
}

// What the store keeps of a fix: its coordinate and time, in UTC.
QByteArray storedRecord(const QGeoPositionInfo &fix)
{
    return record(QGeoPositionInfo(fix.coordinate(), fix.timestamp().toUTC()));
}

// The fix in the fixtures: the records that the Qt 5 and Qt 6 builds write
// (lastfix-utc-qt5.bin, lastfix-utc-qt6.bin) and that earlier builds wrote in
// local time, in UTC (lastfix-qt5.bin, lastfix-qt6.bin).
const QGeoCoordinate FixtureCoordinate(52.5163, 13.3777, 34.5);
const qint64 FixtureTimestamp = 1700000000;  // 2023-11-14 22:13:20 UTC

// All that a receiver can ask of a loaded fix, as a child's answer.
QByteArray describe(const QGeoCoordinate &coordinate, const QDate &date, const QTime &time, qint64 msecs,
                    Qt::TimeSpec spec)
{
    return QStringLiteral("%1, %2, %3 %4, %5 ms since 1970, %6")
        .arg(coordinate.latitude(), 0, 'g', 10)
        .arg(coordinate.longitude(), 0, 'g', 10)
        .arg(date.toString(Qt::ISODate), time.toString(Qt::ISODateWithMs))
        .arg(msecs)
        .arg(spec == Qt::LocalTime ? QStringLiteral("local time") : QStringLiteral("spec %1").arg(int(spec)))
        .toUtf8();
}

QByteArray describe(const QGeoPositionInfo &fix)
{
    const QDateTime t = fix.timestamp();
    return describe(fix.coordinate(), t.date(), t.time(), t.toMSecsSinceEpoch(), t.timeSpec());
}

// A fix at this instant given in local time in the zone.
QByteArray describeLocal(const QGeoCoordinate &coordinate, qint64 msecs, const QByteArray &zone)
{
    const QDateTime there = QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone(zone));
    return describe(coordinate, there.date(), there.time(), msecs, Qt::LocalTime);
}

QByteArray local(const QString &path)
{
    return QFile::encodeName(path);
}

// Looks at the path itself and not at what a link leads to. On failure the mode is 0, which
// matches no file type, so S_ISREG and S_ISCHR are then both false.
struct stat lstatOf(const QString &path)
{
    struct stat info = {};
    if (::lstat(local(path).constData(), &info) != 0)
        info.st_mode = 0;
    return info;
}

// Puts the file's modification time back, so that a write shows as a new time.
bool age(const QString &path, qint64 seconds)
{
    // The first entry is the access time and the second the modification time. With
    // AT_SYMLINK_NOFOLLOW a link would be aged itself, not its target.
    const struct timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    return ::utimensat(AT_FDCWD, local(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Everything in the directory but the record.
QStringList besideRecord(const QString &directory)
{
    // Hidden is needed to list names that start with a dot, and System to list dangling links,
    // FIFOs and sockets. Without them a leftover could go unseen.
    QStringList names = QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                  | QDir::NoDotAndDotDot);
    // Does nothing when there is no record, so the result is right in that case too.
    names.removeOne(QStringLiteral("vellumark"));
    // Plain code unit order, which the expected lists rely on: '.' comes before letters, and
    // capitals come before small letters.
    names.sort();
    return names;
}

bool isTemporaryName(const QString &name)
{
    // Exactly six letters or digits must follow the second dot: ".vellumark.Ab3dE9" matches,
    // ".vellumark.backup1" has seven and does not.
    static const QRegularExpression pattern(QStringLiteral("^\\.vellumark\\.[A-Za-z0-9]{6}$"));
    return pattern.match(name).hasMatch();
}

// Waits up to timeoutMs for a byte on fd; false on time-out or end of file.
bool waitForByte(int fd, int timeoutMs)
{
    pollfd ready = {fd, POLLIN, 0};
    char byte;
    // When the writer has exited, poll() reports the hang-up and read() returns 0, so the wait
    // ends at once instead of running to the time-out.
    return ::poll(&ready, 1, timeoutMs) == 1 && ::read(fd, &byte, 1) == 1;
}

// Everything a child wrote to fd, until it closes it.
QByteArray readAll(int fd)
{
    QByteArray data;
    char buffer[512];
    ssize_t count;
    // An interrupted read is tried again. The loop ends at end of file, which comes only when all
    // write ends are closed, so the caller must close its own copy first.
    while ((count = ::read(fd, buffer, sizeof buffer)) > 0 || (count < 0 && errno == EINTR)) {
        if (count > 0)
            data.append(buffer, int(count));
    }
    return data;
}

// Runs work in a child process whose zone is `zone` (TZ), as an application
// started there; the child's answer comes back through a pipe.
bool runInZone(const QByteArray &zone, const std::function<QByteArray()> &work, QByteArray *answer)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        ::close(channel[0]);
        qputenv("TZ", zone);
        ::tzset();
        const QByteArray data = work();
        ::_exit(::write(channel[1], data.constData(), size_t(data.size())) == data.size() ? 0 : 1);
    }
    ::close(channel[1]);
    *answer = readAll(channel[0]);
    ::close(channel[0]);
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What place() puts at the record's path. The data table carries these as int, and kindsAtPath()
// casts them back.
enum Setup {
    Nothing,
    ValidRecord,
    LinkToDocument,
    DanglingLink,
    LinkToDevNull,
    Fifo,
    Socket,
    Directory,
    SparseFile,
    ZeroBytes,
    Before1970,
    NoCoordinate,
};

// The content and the 0640 mode both differ from those of a saved record, so a write or a chmod
// that went through the link would show.
const QByteArray Document("the user's own document\n");
const mode_t DocumentMode = 0640;

} // namespace

// Drives the store directly; children made with fork() run what must not
// touch this process: a file size limit, a kill in the middle of a save, a
// time zone.
// The test process opens no bus connection, so it has no threads to fork.
class tst_LastFixStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void kindsAtPath_data();
    void kindsAtPath();
    void noFixIsNotSaved_data();
    void noFixIsNotSaved();
    void fileSizeLimit_data();
    void fileSizeLimit();
    void killedWhileSaving_data();
    void killedWhileSaving();
    void staleTemporariesRemoved();
    void freshAccount();
    void saveRule();
    void keepsItsInstantAcrossZones_data();
    void keepsItsInstantAcrossZones();
    void loadsTheRecordOfEitherBuild_data();
    void loadsTheRecordOfEitherBuild();
    void savesTheRecordOfThisBuild_data();
    void savesTheRecordOfThisBuild();

private:
    QString filePath() const { return dataDir->path() + QLatin1String("/vellumark"); }
    QString elsewhere(const char *name) const { return otherDir->path() + QLatin1Char('/') + QLatin1String(name); }
    bool place(Setup setup);

    // Replaced for each data row. Resetting the pointer deletes the previous directory with all
    // that the row left in it.
    QScopedPointer<QTemporaryDir> dataDir;
    QScopedPointer<QTemporaryDir> otherDir;  // the user's other files, where links lead
    // -1 means no socket is open. place() sets it and cleanup() closes it, so that the socket
    // stays bound and listening while the row runs.
    int socketFd = -1;
};

// Runs before each data row, so no row sees another's files. If a check fails here, QtTest skips
// the row.
void tst_LastFixStore::init()
{
    dataDir.reset(new QTemporaryDir);
    otherDir.reset(new QTemporaryDir);
    QVERIFY(dataDir->isValid() && otherDir->isValid());
}

// Runs after failed rows as well, so the descriptor is not leaked. The socket's name in the file
// system goes away with dataDir.
void tst_LastFixStore::cleanup()
{
    if (socketFd >= 0)
        ::close(socketFd);
    socketFd = -1;
}

bool tst_LastFixStore::place(Setup setup)
{
    const QByteArray path = local(filePath());
    switch (setup) {
    case Nothing:
        return true;
    case ValidRecord:
        return writeFile(filePath(), record(fixAt(52.5)));
    case LinkToDocument:
        return writeFile(elsewhere("document"), Document)
               && ::chmod(local(elsewhere("document")).constData(), DocumentMode) == 0
               && ::symlink(local(elsewhere("document")).constData(), path.constData()) == 0;
    case DanglingLink:
        return ::symlink(local(elsewhere("missing")).constData(), path.constData()) == 0;
    case LinkToDevNull:
        return ::symlink("/dev/null", path.constData()) == 0;
    case Fifo:
        return ::mkfifo(path.constData(), 0600) == 0;
    case Socket: {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        if (size_t(path.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        return socketFd >= 0 && ::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
               && ::listen(socketFd, 1) == 0;
    }
    case Directory:
        return QDir().mkdir(filePath());
    case SparseFile: {
        QFile file(filePath());
        return file.open(QIODevice::WriteOnly) && file.resize(1 << 20);
    }
    case ZeroBytes:
        return writeFile(filePath(), QByteArray(41, '\0'));
    case Before1970: {
        // In Qt::UTC, as the builds write their records.
        const QDateTime launch = QDateTime(QDate(1969, 7, 16), QTime(13, 32), QTimeZone::utc()).toUTC();
        return writeFile(filePath(), record(QGeoPositionInfo(QGeoCoordinate(28.5, -80.6), launch)));
    }
    case NoCoordinate:
        return writeFile(filePath(), record(QGeoPositionInfo(QGeoCoordinate(), QDateTime::fromSecsSinceEpoch(1700000000))));
    }
    return false;
}

void tst_LastFixStore::kindsAtPath_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<bool>("loads");     // the valid record's fix is loaded; else no fix
    QTest::addColumn<bool>("replaced");  // a save puts a regular 0600 file there; else it fails

    QTest::newRow("nothing") << int(Nothing) << false << true;
    QTest::newRow("valid record") << int(ValidRecord) << true << true;
    QTest::newRow("link to a document") << int(LinkToDocument) << false << true;
    QTest::newRow("dangling link") << int(DanglingLink) << false << true;
    QTest::newRow("link to /dev/null") << int(LinkToDevNull) << false << true;
    QTest::newRow("FIFO") << int(Fifo) << false << true;
    QTest::newRow("socket") << int(Socket) << false << true;
    // The one row where a save must fail: a regular file cannot be renamed over a directory.
    QTest::newRow("directory") << int(Directory) << false << false;
    QTest::newRow("sparse file") << int(SparseFile) << false << true;
    QTest::newRow("41 zero bytes") << int(ZeroBytes) << false << true;
    QTest::newRow("record dated before 1970") << int(Before1970) << false << true;
    QTest::newRow("record without a coordinate") << int(NoCoordinate) << false << true;
}

// Runs load, save and load again over one kind of file, then checks that the save replaced the
// thing at the path itself and touched neither its neighbours nor a link's target.
void tst_LastFixStore::kindsAtPath()
{
    QFETCH(int, setup);
    QFETCH(bool, loads);
    QFETCH(bool, replaced);

    QVERIFY(place(Setup(setup)));
    // Taken before the store touches the path, so that the failing case can show that the same
    // inode with the same mode is still there.
    const struct stat before = lstatOf(filePath());

    LastFixStore store(filePath());
    QElapsedTimer elapsed;
    elapsed.start();
    const QGeoPositionInfo loaded = store.load();
    // Opening a FIFO for reading normally blocks until a writer comes, so load() must not wait on
    // what it finds at the path.
    QVERIFY2(elapsed.elapsed() < 1000, qPrintable(QString::number(elapsed.elapsed())));
    if (loads)
        QCOMPARE(loaded, fixAt(52.5));
    else
        QVERIFY(!loaded.isValid());

    MessageLog log;
    QGeoPositionInfo fix = fixAt(-33.75, 1710000000);
    // The attributes are there to be dropped: the file must equal storedRecord(), which has none.
    fix.setAttribute(QGeoPositionInfo::HorizontalAccuracy, 5.0);
    fix.setAttribute(QGeoPositionInfo::GroundSpeed, 1.5);
    QCOMPARE(store.save(fix), replaced);

    const struct stat after = lstatOf(filePath());
    if (replaced) {
        QVERIFY(S_ISREG(after.st_mode));
        // The mask 07777 takes in the set-user-ID, set-group-ID and sticky bits, so these must be
        // clear too.
        QCOMPARE(int(after.st_mode & 07777), 0600);
        QCOMPARE(contents(filePath()), storedRecord(fix));
        // A second store has to get the fix from the file, not from anything the first one
        // remembers.
        QCOMPARE(LastFixStore(filePath()).load(), QGeoPositionInfo(fix.coordinate(), fix.timestamp()));
        QVERIFY(log.texts(QtWarningMsg, Category).isEmpty());
    } else {
        // The second failure in a row. Together the two saves may log one warning.
        QVERIFY(!store.save(fix));
        QCOMPARE(after.st_mode, before.st_mode);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(log.texts(QtWarningMsg, Category).size(), 1);  // said once, not per write
    }
    // Holds for the failing row as well: a save that cannot finish must take its temporary file
    // away.
    QCOMPARE(besideRecord(dataDir->path()), QStringList());

    // Where a link led is left as it was.
    QCOMPARE(QDir(otherDir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             setup == LinkToDocument ? QStringList {QStringLiteral("document")} : QStringList());
    if (setup == LinkToDocument) {
        QCOMPARE(contents(elsewhere("document")), Document);
        QCOMPARE(lstatOf(elsewhere("document")).st_mode & 07777, DocumentMode);
    }
    // Shows that saving over the link left the device node itself in place.
    QVERIFY(S_ISCHR(lstatOf(QStringLiteral("/dev/null")).st_mode));
}

void tst_LastFixStore::noFixIsNotSaved_data()
{
    QTest::addColumn<QGeoPositionInfo>("fix");

    const QDateTime time = QDateTime::fromSecsSinceEpoch(1700000000);
    QTest::newRow("default position") << QGeoPositionInfo();
    QTest::newRow("no coordinate") << QGeoPositionInfo(QGeoCoordinate(), time);
    QTest::newRow("no time") << QGeoPositionInfo(QGeoCoordinate(1.0, 2.0), QDateTime());
    QTest::newRow("before 1970") << QGeoPositionInfo(QGeoCoordinate(1.0, 2.0), QDateTime::fromSecsSinceEpoch(-1, QTimeZone::utc()));
    QTest::newRow("what 41 zero bytes read as") << QGeoPositionInfo(QGeoCoordinate(0.0, 0.0, 0.0),
                                                                     QDateTime(QDate::fromJulianDay(0), QTime(0, 0), QTimeZone::utc()));
}

void tst_LastFixStore::noFixIsNotSaved()
{
    QFETCH(QGeoPositionInfo, fix);

    // A good record is in place first, so that a refused fix that still got written would show as
    // changed bytes.
    QVERIFY(writeFile(filePath(), record(fixAt(52.5))));
    MessageLog log;
    LastFixStore store(filePath());
    QVERIFY(!store.save(fix));
    // With no interval to wait for, the fix itself is the only thing left that can hold
    // fixPublished() back.
    store.setSaveInterval(0);
    store.fixPublished(fix);
    QCOMPARE(contents(filePath()), record(fixAt(52.5)));
    // A fix that is refused makes save() return false without a warning, unlike a write that
    // fails.
    QVERIFY(log.texts(QtWarningMsg, Category).isEmpty());
}

void tst_LastFixStore::fileSizeLimit_data()
{
    QTest::addColumn<bool>("namedOnly");
    QTest::addColumn<int>("limit");  // bytes, from the record's size
    QTest::addColumn<bool>("saved");

    const int size = storedRecord(fixAt(-33.75, 1710000000)).size();
    for (bool namedOnly : {false, true}) {
        const char *temporary = namedOnly ? "named temporary" : "unnamed temporary";
        QTest::addRow("%s, a limit of 0", temporary) << namedOnly << 0 << false;
        QTest::addRow("%s, 16 bytes", temporary) << namedOnly << 16 << false;
        QTest::addRow("%s, a byte short", temporary) << namedOnly << size - 1 << false;
        QTest::addRow("%s, the record's size", temporary) << namedOnly << size << true;
    }
}

// An application that leaves SIGXFSZ at its default, which ends it, under a
// file size limit: the store never writes past it, saves fail with one
// warning and the old record stays, byte for byte.
void tst_LastFixStore::fileSizeLimit()
{
    QFETCH(bool, namedOnly);
    QFETCH(int, limit);
    QFETCH(bool, saved);
    enum Outcome { BothFailed, BothSaved, Mixed, SignalsChanged, NoPipe };

    const QByteArray old = record(fixAt(52.5));
    QVERIFY(writeFile(filePath(), old));
    int messages[2];
    QCOMPARE(::pipe(messages), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::close(messages[0]);
        // This process's own output may be a file under the limit too.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::signal(SIGXFSZ, SIG_DFL);
        MessageLog log;
        const rlimit fileSize = {rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
        LastFixStore store(filePath());
        store.setNamedTemporariesOnly(namedOnly);
        const bool first = store.save(fixAt(-33.75, 1710000000));
        const bool second = store.save(fixAt(-34.0, 1710000001));
        struct sigaction action = {};
        ::sigaction(SIGXFSZ, nullptr, &action);
        const QByteArray warnings = log.texts(QtWarningMsg, Category).join(QLatin1Char('\n')).toUtf8();
        if (::write(messages[1], warnings.constData(), size_t(warnings.size())) != warnings.size())
            ::_exit(NoPipe);
        if (action.sa_handler != SIG_DFL)
            ::_exit(SignalsChanged);
        ::_exit(first && second ? BothSaved : (!first && !second ? BothFailed : Mixed));
    }
    ::close(messages[1]);
    const QByteArray warnings = readAll(messages[0]);
    ::close(messages[0]);
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), int(saved ? BothSaved : BothFailed));

    QCOMPARE(besideRecord(dataDir->path()), QStringList());
    if (saved) {
        QCOMPARE(contents(filePath()), storedRecord(fixAt(-34.0, 1710000001)));
        QCOMPARE(warnings, QByteArray());
    } else {
        QCOMPARE(contents(filePath()), old);
        QCOMPARE(warnings.count('\n'), 0);  // one warning for both
        QVERIFY2(warnings.contains("File too large"), warnings.constData());
    }
}

void tst_LastFixStore::killedWhileSaving_data()
{
    QTest::addColumn<bool>("namedOnly");
    QTest::newRow("unnamed temporary") << false;
    QTest::newRow("named temporary") << true;
}

void tst_LastFixStore::killedWhileSaving()
{
    QFETCH(bool, namedOnly);

    // Of one instant: each may replace the other.
    const QGeoPositionInfo first = fixAt(52.5);
    const QGeoPositionInfo second = fixAt(-33.75);
    const QByteArray records[2] = {storedRecord(first), storedRecord(second)};
    QRandomGenerator random(QRandomGenerator::global()->generate());
    int leftovers = 0;
    for (int kill = 0; kill < 50; ++kill) {
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(ready[0]);
            LastFixStore store(filePath());
            store.setNamedTemporariesOnly(namedOnly);
            store.save(first);
            if (::write(ready[1], "!", 1) != 1)
                ::_exit(2);
            while (store.save(second) && store.save(first)) {
            }
            ::_exit(3);
        }
        ::close(ready[1]);
        const bool saving = waitForByte(ready[0], 5000);
        ::close(ready[0]);
        if (saving)
            ::usleep(useconds_t(random.bounded(3000)));
        ::kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(saving);
        QVERIFY2(WIFSIGNALED(status), "a save failed before the kill");

        const QByteArray now = contents(filePath());
        QVERIFY2(now == records[0] || now == records[1], qPrintable(QStringLiteral("kill %1").arg(kill)));
        const QStringList beside = besideRecord(dataDir->path());
        for (const QString &name : beside)
            QVERIFY2(isTemporaryName(name), qPrintable(name));
        leftovers = beside.size();
    }

    // What a killed writer left is removed by a later save once it is stale.
    for (const QString &name : besideRecord(dataDir->path()))
        QVERIFY(age(dataDir->path() + QLatin1Char('/') + name, 120));
    LastFixStore later(filePath());
    later.setNamedTemporariesOnly(namedOnly);
    QVERIFY(later.save(first));
    QCOMPARE(besideRecord(dataDir->path()), QStringList());
    qDebug("%d temporaries left by the last kill", leftovers);
}

// A file may be removed only if it is both old and named like a temporary. Each of the files kept
// here lacks one of the two.
void tst_LastFixStore::staleTemporariesRemoved()
{
    const QString dir = dataDir->path() + QLatin1Char('/');
    QVERIFY(writeFile(dir + QLatin1String(".vellumark.Ab3dE9"), "stale"));
    QVERIFY(age(dir + QLatin1String(".vellumark.Ab3dE9"), 120));
    // A writer's temporary of this very moment, and files that are not ours.
    QVERIFY(writeFile(dir + QLatin1String(".vellumark.Zz0000"), "being written"));
    // All three are old, so only their names protect them: the first lacks the leading dot, the
    // second has seven characters after the last dot, the third has three.
    for (const char *name : {"vellumark.Ab3dE9", ".vellumark.backup1", ".vellumark.old"}) {
        QVERIFY(writeFile(dir + QLatin1String(name), "the user's"));
        QVERIFY(age(dir + QLatin1String(name), 120));
    }

    QVERIFY(LastFixStore(filePath()).save(fixAt(52.5)));
    QCOMPARE(besideRecord(dataDir->path()),
             (QStringList {QStringLiteral(".vellumark.Zz0000"), QStringLiteral(".vellumark.backup1"),
                           QStringLiteral(".vellumark.old"), QStringLiteral("vellumark.Ab3dE9")}));
}

void tst_LastFixStore::freshAccount()
{
    // Three levels are missing below dataDir, so the store has to create the parents as well.
    const QString home = dataDir->path() + QLatin1String("/fresh/.local/share");
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", local(home));
    // Created after the variable is set, as the default path is derived from it.
    LastFixStore store;
    const QString path = store.path();
    QCOMPARE(path, home + QLatin1String("/vellumark"));

    // The modes are the XDG rules' and ours, not what the umask would leave.
    const mode_t mask = ::umask(0277);
    // Under this umask a directory asked for as 0700 would come out as 0500 and a file asked for
    // as 0600 as 0400, so the modes must be set explicitly. The result is kept for later, because
    // a failed check returns at once and would leave the umask changed.
    const bool saved = store.save(fixAt(52.5));
    ::umask(mask);
    // A variable that was unset comes back empty, which the base directory rules treat the same.
    qputenv("XDG_DATA_HOME", previous);
    QVERIFY(saved);

    for (const char *created : {"/fresh", "/fresh/.local", "/fresh/.local/share"})
        QCOMPARE(int(lstatOf(dataDir->path() + QLatin1String(created)).st_mode & 07777), 0700);
    QCOMPARE(int(lstatOf(path).st_mode & 07777), 0600);
    QCOMPARE(LastFixStore(path).load(), fixAt(52.5));
}

// Follows one record through the write rules in order. Each step builds on the fix, the file time
// and the interval that the step before it left.
void tst_LastFixStore::saveRule()
{
    // An old modification time shows whether a call wrote.
    const auto written = [this] { return lstatOf(filePath()).st_mtime > ::time(nullptr) - 60; };

    LastFixStore store(filePath());
    store.fixPublished(fixAt(1.0));
    QCOMPARE(contents(filePath()), storedRecord(fixAt(1.0)));  // the first fix at once

    // 600 seconds is well outside the 60 that written() allows, so it turns true only if the store
    // writes again.
    QVERIFY(age(filePath(), 600));
    store.fixPublished(fixAt(2.0));
    QVERIFY(!written());  // not again within the minute

    store.setSaveInterval(0);  // as if the minute had passed
    // The same fix as the one just held back. It is written now, so a skipped fix must not be
    // remembered as saved.
    store.fixPublished(fixAt(2.0));
    QCOMPARE(contents(filePath()), storedRecord(fixAt(2.0)));

    QVERIFY(age(filePath(), 600));
    QGeoPositionInfo sameFix = fixAt(2.0);
    sameFix.setAttribute(QGeoPositionInfo::HorizontalAccuracy, 3.0);
    store.fixPublished(sameFix);
    QVERIFY(!written());  // nothing that the record holds has changed

    // Every write starts the minute again.
    store.setSaveInterval(LastFixStore::DefaultSaveInterval);
    QVERIFY(store.save(fixAt(3.0)));
    QVERIFY(age(filePath(), 600));
    // The fix is new, so only the interval that save() started again can hold it back.
    store.fixPublished(fixAt(4.0));
    QVERIFY(!written());

    // A loaded record counts as saved.
    LastFixStore next(filePath());
    // Without an interval, only the memory of the loaded record can stop the write of the same fix
    // below.
    next.setSaveInterval(0);
    QCOMPARE(next.load(), fixAt(3.0));
    next.fixPublished(fixAt(3.0));
    QVERIFY(!written());
    next.fixPublished(fixAt(4.0));
    QCOMPARE(contents(filePath()), storedRecord(fixAt(4.0)));

    // When updates stop: a write only for a fix the record does not hold yet.
    QVERIFY(age(filePath(), 600));
    next.saveIfChanged(fixAt(4.0));
    QVERIFY(!written());
    next.saveIfChanged(fixAt(5.0));
    QCOMPARE(contents(filePath()), storedRecord(fixAt(5.0)));
}

// A phone that travels: the fix saved in one zone is read in another at
// the same instant, in the local time there.
void tst_LastFixStore::keepsItsInstantAcrossZones_data()
{
    QTest::addColumn<QByteArray>("savedIn");
    QTest::addColumn<QByteArray>("readIn");
    QTest::addColumn<qint64>("secs");

    QTest::newRow("saved in Berlin, read in Kathmandu")
        << QByteArray("Europe/Berlin") << QByteArray("Asia/Kathmandu") << qint64(1700000000);
    QTest::newRow("saved in Kathmandu, read in Berlin")
        << QByteArray("Asia/Kathmandu") << QByteArray("Europe/Berlin") << qint64(1700000000);
    QTest::newRow("saved in New York's summer, read in Lord Howe's winter")
        << QByteArray("America/New_York") << QByteArray("Australia/Lord_Howe") << qint64(1782864000);
    QTest::newRow("saved in right/Berlin, read in Berlin")
        << QByteArray("right/Europe/Berlin") << QByteArray("Europe/Berlin") << qint64(1782864000);
    QTest::newRow("saved and read in Berlin")
        << QByteArray("Europe/Berlin") << QByteArray("Europe/Berlin") << qint64(1700000000);
}

void tst_LastFixStore::keepsItsInstantAcrossZones()
{
    QFETCH(QByteArray, savedIn);
    QFETCH(QByteArray, readIn);
    QFETCH(qint64, secs);

    const QString path = filePath();
    QByteArray answer;
    QVERIFY(runInZone(savedIn, [&] {
        const QGeoPositionInfo fix(FixtureCoordinate, QDateTime::fromSecsSinceEpoch(secs));
        return LastFixStore(path).save(fix) ? QByteArray("saved") : QByteArray("not saved");
    }, &answer));
    QCOMPARE(answer, QByteArray("saved"));

    QVERIFY(runInZone(readIn, [&] { return describe(LastFixStore(path).load()); }, &answer));
    QCOMPARE(answer, describeLocal(FixtureCoordinate, secs * 1000, readIn));
}

// A device moved from a Qt 5 build to a Qt 6 build, or back, keeps its fix;
// so does one updated from a build that wrote local time. Such a record says
// no zone: it is read as local time in the zone of the reader.
void tst_LastFixStore::loadsTheRecordOfEitherBuild_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QByteArray>("readIn");
    QTest::addColumn<bool>("localTime");  // the fixture is of an earlier build

    QTest::newRow("Qt 5 build, read in Kathmandu") << "lastfix-utc-qt5.bin" << QByteArray("Asia/Kathmandu") << false;
    QTest::newRow("Qt 6 build, read in Kathmandu") << "lastfix-utc-qt6.bin" << QByteArray("Asia/Kathmandu") << false;
    QTest::newRow("Qt 5 build, read in New York") << "lastfix-utc-qt5.bin" << QByteArray("America/New_York") << false;
    QTest::newRow("Qt 6 build, read in New York") << "lastfix-utc-qt6.bin" << QByteArray("America/New_York") << false;
    QTest::newRow("earlier Qt 5 build, read in UTC") << "lastfix-qt5.bin" << QByteArray("UTC") << true;
    QTest::newRow("earlier Qt 6 build, read in UTC") << "lastfix-qt6.bin" << QByteArray("UTC") << true;
    QTest::newRow("earlier Qt 5 build, read in Kathmandu") << "lastfix-qt5.bin" << QByteArray("Asia/Kathmandu") << true;
    QTest::newRow("earlier Qt 6 build, read in Kathmandu") << "lastfix-qt6.bin" << QByteArray("Asia/Kathmandu") << true;
}

void tst_LastFixStore::loadsTheRecordOfEitherBuild()
{
    QFETCH(QString, fixture);
    QFETCH(QByteArray, readIn);
    QFETCH(bool, localTime);

    QVERIFY(QFile::copy(QStringLiteral(GEOCLUE_FIXTURES "/") + fixture, filePath()));
    const QString path = filePath();
    QByteArray answer;
    QVERIFY(runInZone(readIn, [&] { return describe(LastFixStore(path).load()); }, &answer));
    const qint64 msecs = localTime ? QDateTime(QDate(2023, 11, 14), QTime(22, 13, 20), QTimeZone(readIn)).toMSecsSinceEpoch()
                                   : FixtureTimestamp * 1000;
    QCOMPARE(answer, describeLocal(FixtureCoordinate, msecs, readIn));
}

// The record of one fix is the same bytes in every zone and in both builds.
void tst_LastFixStore::savesTheRecordOfThisBuild_data()
{
    QTest::addColumn<QByteArray>("savedIn");
    QTest::newRow("in UTC") << QByteArray("UTC");
    QTest::newRow("in Kathmandu") << QByteArray("Asia/Kathmandu");
}

void tst_LastFixStore::savesTheRecordOfThisBuild()
{
    QFETCH(QByteArray, savedIn);

    const QString path = filePath();
    QByteArray answer;
    QVERIFY(runInZone(savedIn, [&] {
        const QGeoPositionInfo fix(FixtureCoordinate, QDateTime::fromSecsSinceEpoch(FixtureTimestamp));
        return LastFixStore(path).save(fix) ? QByteArray("saved") : QByteArray("not saved");
    }, &answer));
    QCOMPARE(answer, QByteArray("saved"));
    for (int build : {5, 6}) {
        const QByteArray fixture = contents(QStringLiteral(GEOCLUE_FIXTURES "/lastfix-utc-qt%1.bin").arg(build));
        QVERIFY(!fixture.isEmpty());
        QCOMPARE(contents(filePath()).toHex(), fixture.toHex());
    }
}

// Runs under a QCoreApplication, so no display is needed. The moc include below is required
// because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(tst_LastFixStore)
#include "tst_lastfixstore.moc"
