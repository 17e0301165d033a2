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
