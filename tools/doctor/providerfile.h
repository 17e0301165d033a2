// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef PROVIDERFILE_H
#define PROVIDERFILE_H

#include <QList>
#include <QString>
#include <QStringList>

// One ".provider" file as the Geoclue 1 master reads it: a key file with a
// group "Geoclue Provider".
struct ProviderFile
{
    QString fileName;
    QString name;
    QString service;
    QString path;
    QStringList interfaces; // without "org.freedesktop.Geoclue."
    QString accuracy;
    QStringList requirements;
    QStringList provides;
    bool readable = false;

    // Whether the master would take it for these requirements: accurate
    // enough, and needing only resources that the client allows.
    bool suits(int level, int resources) const;

    static ProviderFile read(const QString &filePath);
    // Every ".provider" file in the folder, by name, as the master takes them.
    static QList<ProviderFile> readFolder(const QString &folder);
};

#endif
