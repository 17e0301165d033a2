// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors
#include "privatefile.h"

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const time_t StaleTemporaryAge = 60;    // s; a write takes milliseconds
const int TemporaryNameAttempts = 16;

// A file's temporaries are ".<name>." and six letters or digits.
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

QByteArray temporaryPrefix(const QByteArray &name)
{
    return '.' + name + '.';
}

// From the system's generator: forked processes share the state of any other.
QByteArray temporaryName(const QByteArray &prefix)
{
    QByteArray name(prefix);
    quint64 bits = QRandomGenerator::system()->generate64();
    for (int i = 0; i < TemporarySuffixLength; ++i, bits /= sizeof TemporaryAlphabet - 1)
        name.append(TemporaryAlphabet[bits % (sizeof TemporaryAlphabet - 1)]);
    return name;
}

bool isTemporaryName(const char *name, const QByteArray &prefix)
{
    const size_t length = size_t(prefix.size());
    if (std::strncmp(name, prefix.constData(), length) != 0 || std::strlen(name) != length + TemporarySuffixLength)
        return false;
    for (const char *c = name + length; *c; ++c) {
        if (!std::strchr(TemporaryAlphabet, *c))
            return false;
    }
    return true;
}

// Missing directories are made 0700, parents as needed. Returns 0 or the
// errno of the failure.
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

// A writer killed after naming its temporary leaves it beside the file;
// one that old is no running writer's.
void removeStaleTemporaries(int directory, const QByteArray &prefix)
{
    DIR *entries = ::fdopendir(::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!entries)
        return;
    const time_t now = ::time(nullptr);
    while (const dirent *entry = ::readdir(entries)) {
        struct stat info;
        if (isTemporaryName(entry->d_name, prefix)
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
    // The file is the user's alone, whatever the umask allows.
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

// The data in a file that has no name until it is complete and on disk,
// then a temporary name for the rename. linkat() of the descriptor itself
// (AT_EMPTY_PATH) needs a privilege; its link in /proc does not.
int writeUnnamed(int directory, const QByteArray &prefix, const QByteArray &data, QByteArray *temporary)
{
    Descriptor file(::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!file.isOpen())
        return errno;
    if (const int error = fill(file.get(), data))
        return error;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.get());
    for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
        *temporary = temporaryName(prefix);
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
int writeNamed(int directory, const QByteArray &prefix, const QByteArray &data, QByteArray *temporary)
{
    Descriptor file;
    for (int attempt = 0; attempt < TemporaryNameAttempts && !file.isOpen(); ++attempt) {
        *temporary = temporaryName(prefix);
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
// ends the application, and its signals are not ours to handle: data that
// the temporary cannot hold whole is not begun. Returns 0 or EFBIG.
int checkFileSizeLimit(const QByteArray &data)
{
    rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return rlim_t(data.size()) <= limit.rlim_cur ? 0 : EFBIG;
}

// Returns 0 or the errno of the failure.
int replaceFile(const QString &path, const QByteArray &data, PrivateFile::Temporaries temporaries)
{
    if (const int error = checkFileSizeLimit(data))
        return error;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QByteArray directoryPath = QFile::encodeName(slash > 0 ? path.left(slash)
                                                                 : QString(slash == 0 ? "/" : "."));
    const QByteArray name = QFile::encodeName(path.mid(slash + 1));
    const QByteArray prefix = temporaryPrefix(name);
    if (const int error = makeDirectory(directoryPath))
        return error;
    Descriptor directory(::open(directoryPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.isOpen())
        return errno;
    removeStaleTemporaries(directory.get(), prefix);

    QByteArray temporary;
    int error = temporaries == PrivateFile::Temporaries::Named
                    ? EOPNOTSUPP
                    : writeUnnamed(directory.get(), prefix, data, &temporary);
    if (error)
        error = writeNamed(directory.get(), prefix, data, &temporary);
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

bool PrivateFile::read(const QString &path, int maxSize, QByteArray *data)
{
    data->clear();
    Descriptor file(::open(QFile::encodeName(path).constData(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info;
    if (!file.isOpen() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;

    data->resize(maxSize);
    int filled = 0;
    while (filled < maxSize) {
        const ssize_t count = ::read(file.get(), data->data() + filled, size_t(maxSize - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            data->clear();
            return false;
        }
        if (count == 0)
            break;
        filled += int(count);
    }
    data->truncate(filled);
    return true;
}

bool PrivateFile::replace(const QString &path, const QByteArray &data, int *error, Temporaries temporaries)
{
    const int failure = replaceFile(path, data, temporaries);
    if (failure && error)
        *error = failure;
    return failure == 0;
}
