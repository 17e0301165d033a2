// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef PLUGINSCAN_H
#define PLUGINSCAN_H

#include "doctorreport.h"

#include <QList>
#include <QString>
#include <QStringList>

// The position plugins on Qt's plugin path as Qt's loader meets them: each
// plugin folder in the order of the library paths, each folder's files by
// name. The loader keeps the first file it meets for a key and drops later
// ones, whatever their priority; the default source is the position source
// of the highest priority among the files it keeps.
class PluginScan
{
public:
    struct Plugin
    {
        QString file;
        QStringList keys;
        QString provider;
        int priority = 0;
        bool position = false;
        bool kept = true; // false: every key was taken by a file met before
    };

    static QList<Plugin> scan();
    static void report(const QList<Plugin> &plugins, DoctorReport *report);

private:
    static void reportGeoclue(const QList<Plugin> &plugins, DoctorReport *report);
    static void reportDefault(const QList<Plugin> &plugins, DoctorReport *report);
};

#endif
