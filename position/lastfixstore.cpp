#include "lastfixstore.h"

#include "geocluelogging.h"

#include <QtCore/QDataStream>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const qint64 MaximumRecordSize = 4096;  // bytes read; a record is a few dozen
// The record's format, whichever Qt this is built with: the Qt 5.15 build's
// default, so that builds for Qt 5 and Qt 6 read each other's file.
const QDataStream::Version RecordVersion = QDataStream::Qt_5_15;
const time_t StaleTemporaryAge = 60;    // s; a write takes milliseconds
const int TemporaryNameAttempts = 16;

// Temporary files are ".vellumark." and six letters or digits.
const char TemporaryPrefix[] = ".vellumark.";
const int TemporarySuffixLength = 6;
const char TemporaryAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Owns one file descriptor.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Some file systems (NFS) report a failed write only here. On Linux the
    // descriptor is gone even when close() fails, EINTR included.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0 || errno == EINTR;
    }
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }

private:
    int m_fd;
};

// From the system's generator: forked processes share the state of any other.
QByteArray temporaryName()
{
    QByteArray name(TemporaryPrefix);
    quint64 bits = QRandomGenerator::system()->generate64();
    for (int i = 0; i < TemporarySuffixLength; ++i, bits /= sizeof TemporaryAlphabet - 1)
        name.append(TemporaryAlphabet[bits % (sizeof TemporaryAlphabet - 1)]);
    return name;
}

bool isTemporaryName(const char *name)
{
    const size_t prefix = sizeof TemporaryPrefix - 1;
    if (std::strncmp(name, TemporaryPrefix, prefix) != 0 || std::strlen(name) != prefix + TemporarySuffixLength)
        return false;
    for (const char *c = name + prefix; *c; ++c) {
        if (!std::strchr(TemporaryAlphabet, *c))
            return false;
    }
    return true;
}

// Only a regular file is read: a link may lead anywhere, and a FIFO, socket
// or device can block the application that constructs a source, or never end.
bool readRecord(const QString &path, QByteArray *data)
{
    Descriptor file(::open(QFile::encodeName(path).constData(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info;
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;

    data->resize(MaximumRecordSize);
    qint64 filled = 0;
    while (filled < MaximumRecordSize) {
        const ssize_t count = ::read(file.get(), data->data() + filled, size_t(MaximumRecordSize - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            break;
        filled += count;
    }
    data->truncate(int(filled));
    return true;
}

QByteArray encode(const QGeoPositionInfo &record)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(RecordVersion);
    out << record;
    return data;
}

// As the XDG base directory rules ask: missing directories are made 0700,
// parents as needed. Returns 0 or the errno of the failure.
int makeDirectory(const QByteArray &directory)
{
    struct stat info;
    if (::stat(directory.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const int slash = directory.lastIndexOf('/');
    if (slash > 0) {
        if (const int error = makeDirectory(directory.left(slash)))
            return error;
    }
    if (::mkdir(directory.constData(), S_IRWXU) != 0)
        return errno == EEXIST ? 0 : errno;  // EEXIST: another writer made it meanwhile
    // The umask may have taken more than group and others' bits.
    ::chmod(directory.constData(), S_IRWXU);
    return 0;
}

// A writer killed after naming its temporary leaves it beside the record;
// one that old is no running writer's.
void removeStaleTemporaries(int directory)
{
    DIR *entries = ::fdopendir(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!entries)
        return;
    const time_t now = ::time(nullptr);
    while (const dirent *entry = ::readdir(entries)) {
        struct stat info;
        if (isTemporaryName(entry->d_name)
            && ::fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
            && now - info.st_mtime >= StaleTemporaryAge) {
            ::unlinkat(directory, entry->d_name, 0);
        }
    }
    ::closedir(entries);
}

// Returns 0 or the errno of the failure.
int fill(int file, const QByteArray &data)
{
    // Where the user was is theirs alone, whatever the umask allows.
    if (::fchmod(file, S_IRUSR | S_IWUSR) != 0)
        return errno;
    const char *next = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t count = ::write(file, next, left);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return count < 0 ? errno : EIO;
        next += count;
        left -= size_t(count);
    }
    return ::fsync(file) == 0 ? 0 : errno;
}

// The record in a file that has no name until it is complete and on disk,
// then a temporary name for the rename. linkat() of the descriptor itself
// (AT_EMPTY_PATH) needs a privilege; its link in /proc does not.
int writeUnnamed(int directory, const QByteArray &data, QByteArray *temporary)
{
    Descriptor file(::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!file.isOpen())
        return errno;
    if (const int error = fill(file.get(), data))
        return error;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.get());
    for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
        *temporary = temporaryName();
        if (::linkat(AT_FDCWD, self.constData(), directory, temporary->constData(), AT_SYMLINK_FOLLOW) == 0) {
            if (file.close())
                return 0;
            const int error = errno;
            ::unlinkat(directory, temporary->constData(), 0);
            return error;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Where O_TMPFILE is not offered: a new file under a temporary name.
int writeNamed(int directory, const QByteArray &data, QByteArray *temporary)
{
    Descriptor file;
    for (int attempt = 0; attempt < TemporaryNameAttempts && !file.isOpen(); ++attempt) {
        *temporary = temporaryName();
        file.reset(::openat(directory, temporary->constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
        if (!file.isOpen() && errno != EEXIST)
            return errno;
    }
    if (!file.isOpen())
        return EEXIST;
    int error = fill(file.get(), data);
    if (!file.close() && !error)
        error = errno;
    if (error)
        ::unlinkat(directory, temporary->constData(), 0);
    return error;
}

// A write past the file size limit raises SIGXFSZ, whose default action
// ends the application, and its signals are not ours to handle: a record
// that the temporary cannot hold whole is not begun. Returns 0 or EFBIG.
int checkFileSizeLimit(const QByteArray &data)
{
    rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return rlim_t(data.size()) <= limit.rlim_cur ? 0 : EFBIG;
}

// A new regular file renamed onto the path: a link there is replaced, never
// followed, and the path holds the old record or the new one, nothing else.
// Returns 0 or the errno of the failure.
int writeRecord(const QString &path, const QByteArray &data, bool namedOnly)
{
    if (const int error = checkFileSizeLimit(data))
        return error;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QByteArray directoryPath = QFile::encodeName(slash > 0 ? path.left(slash)
                                                                 : QString(slash == 0 ? "/" : "."));
    const QByteArray name = QFile::encodeName(path.mid(slash + 1));
    if (const int error = makeDirectory(directoryPath))
        return error;
    Descriptor directory(::open(directoryPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isOpen())
        return errno;
    removeStaleTemporaries(directory.get());

    QByteArray temporary;
    int error = namedOnly ? EOPNOTSUPP : writeUnnamed(directory.get(), data, &temporary);
    if (error)
        error = writeNamed(directory.get(), data, &temporary);
    if (error)
        return error;
    if (::renameat(directory.get(), temporary.constData(), directory.get(), name.constData()) != 0) {
        error = errno;
        ::unlinkat(directory.get(), temporary.constData(), 0);
        return error;
    }
    // The rename lasts a crash only once the directory is on disk too.
    return ::fsync(directory.get()) == 0 ? 0 : errno;
}

} // namespace

LastFixStore::LastFixStore(const QString &path)
    : m_path(path)
{
}

QString LastFixStore::defaultPath()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without a data location the path would be "/vellumark", in no place of the user's.
    return location.isEmpty() ? QString() : location + QLatin1String("/vellumark");
}

QString LastFixStore::path() const
{
    return m_path.isEmpty() ? defaultPath() : m_path;
}

bool LastFixStore::isFix(const QGeoPositionInfo &fix)
{
    // 41 zero bytes, a sparse file or /dev/zero read as 0°, 0° on 24 November 4714 BC.
    return fix.coordinate().isValid() && fix.timestamp().isValid()
           && fix.timestamp().toMSecsSinceEpoch() >= 0;
}

QGeoPositionInfo LastFixStore::load()
{
    m_stored = QGeoPositionInfo();
    const QString where = path();
    QByteArray data;
    if (where.isEmpty() || !readRecord(where, &data))
        return m_stored;

    QDataStream in(data);
    in.setVersion(RecordVersion);
    QGeoPositionInfo fix;
    in >> fix;
    // Records of earlier builds hold local time (the stream keeps the time
    // spec), taken as it is: the zone it was written in is not known.
    if (in.status() == QDataStream::Ok && isFix(fix))
        m_stored = QGeoPositionInfo(fix.coordinate(), fix.timestamp().toLocalTime());
    return m_stored;
}

bool LastFixStore::save(const QGeoPositionInfo &fix)
{
    if (!isFix(fix))
        return false;

    m_sinceWrite.start();
    // In UTC the record names one instant wherever it is read; local time
    // would move it by the difference of the zones.
    const QGeoPositionInfo record(fix.coordinate(), fix.timestamp().toUTC());
    const QString where = path();
    const int error = where.isEmpty() ? ENOENT : writeRecord(where, encode(record), m_namedOnly);
    if (error) {
        warnOnce(where, error);
        return false;
    }
    m_stored = record;
    return true;
}

void LastFixStore::saveIfChanged(const QGeoPositionInfo &fix)
{
    if (!isStored(fix))
        save(fix);
}

void LastFixStore::fixPublished(const QGeoPositionInfo &fix)
{
    // On every report: a clock read; a compare only once a write may be due.
    if (m_sinceWrite.isValid() && m_sinceWrite.elapsed() < m_saveInterval)
        return;
    saveIfChanged(fix);
}

bool LastFixStore::isStored(const QGeoPositionInfo &fix) const
{
    return fix.timestamp() == m_stored.timestamp() && fix.coordinate() == m_stored.coordinate();
}

void LastFixStore::setSaveInterval(int msec)
{
    m_saveInterval = msec;
}

void LastFixStore::setNamedTemporariesOnly(bool namedOnly)
{
    m_namedOnly = namedOnly;
}

// A record that cannot be replaced stays so for every later write: said once.
void LastFixStore::warnOnce(const QString &path, int error)
{
    const QString where = path.isEmpty() ? QStringLiteral("(no data location)") : path;
    if (m_warned) {
        qCDebug(lcPositioningGeoclue) << "last known position not saved to" << where << std::strerror(error);
        return;
    }
    m_warned = true;
    qCWarning(lcPositioningGeoclue, "Cannot save the last known position to %s: %s",
              qPrintable(where), std::strerror(error));
}
