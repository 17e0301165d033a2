// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors
#ifndef PRIVATEFILE_H
#define PRIVATEFILE_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

// A small file of the user's alone in their own directories: read without
// blocking or following a link, replaced whole or not at all.
namespace PrivateFile {

enum class Temporaries {
    Unnamed,  // unnamed (O_TMPFILE) where the file system offers them, else named
    Named,    // named only: the form used where there are no unnamed ones, for tests
};

// The regular file at path, its first maxSize bytes if it is longer. False,
// with data empty, for no file, a link, a FIFO, socket or device (which could
// block the caller, or never end) or a failed read.
bool read(const QString &path, int maxSize, QByteArray *data);

// Makes the path a new regular file of mode 0600 that holds data, whatever
// the umask: written and synced under a temporary name beside it (".<name>."
// and six letters or digits), then renamed onto the path, so that the path
// holds the old file or the new one and a link there is replaced, never
// followed. Missing directories are made 0700, as the XDG base directory
// rules ask. Data larger than the file size limit (RLIMIT_FSIZE) fails with
// EFBIG before anything is written: no SIGXFSZ for the application.
// Temporaries a killed writer left a minute ago or earlier are removed.
// On failure *error, if given, is the errno, and the path holds the old file
// unless only the last step failed: the sync of the directory after the rename.
bool replace(const QString &path, const QByteArray &data, int *error = nullptr,
             Temporaries temporaries = Temporaries::Unnamed);

} // namespace PrivateFile

#endif // PRIVATEFILE_H
