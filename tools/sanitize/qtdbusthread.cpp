// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

// Linked into every program of a sanitizer build.
//
// Now and then LeakSanitizer reports the data of Qt's D-Bus thread (152
// bytes from QThread's constructor, with the 34 and 100-odd bytes of its
// event lists) as leaked when a program ends: the thread's last hold on it
// is given up as the thread ends, which races the program's exit inside Qt,
// and no program can order that. It fails whichever program it happens to.
// That thread is made here, as the application starts, with leak checking
// off for what this thread allocates while Qt makes it; everything else,
// Qt's D-Bus connections included, is checked as before.

#include <QtCore/QCoreApplication>
#include <QtDBus/QDBusConnection>

#include <sanitizer/lsan_interface.h>

namespace {

void startQtDBusThread()
{
    const QString name = QStringLiteral("qt-dbus-thread-probe");
    __lsan_disable();
    // No bus answers at this address: only Qt's thread for D-Bus is made.
    QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/qt-dbus-thread-probe"), name);
    QDBusConnection::disconnectFromBus(name);
    __lsan_enable();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startQtDBusThread)
