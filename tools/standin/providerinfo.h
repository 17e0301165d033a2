// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef PROVIDERINFO_H
#define PROVIDERINFO_H

#include <QString>

// What a master client announces in PositionProviderChanged; all empty means
// "no provider (yet)".
struct ProviderInfo
{
    QString name;
    QString description;
    QString service;
    QString path;
};

#endif
