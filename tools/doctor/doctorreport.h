// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef DOCTORREPORT_H
#define DOCTORREPORT_H

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// What the doctor found, layer by layer: a few lines each, the values behind
// them for --json, and the faults. The exit status is the first layer's
// fault; every fault is printed all the same.
class DoctorReport
{
public:
    enum Layer { Bus, Master, Providers, Fix, Qt, LastFix, LayerCount };

    // The exit statuses; each names one fault.
    enum Status {
        FixCame = 0,
        WrongUsage = 2,
        NoSessionBus = 10,
        NoMaster = 11,
        NoProviderNamed = 12,
        ProviderSilent = 13,
        LocationSwitchedOff = 14,
        NoSatellites = 15,
        SignalsTooWeak = 16,
        NoFixInTime = 17,
        PluginClash = 18,
        FixesStopped = 19
    };

    // The screen's most lines, the verdict included.
    static constexpr int MaxLines = 24;

    void addLine(Layer layer, const QString &text);
    void addFault(Layer layer, Status status, const QString &text);
    void setValue(Layer layer, const QString &key, const QJsonValue &value);

    int status() const;
    QString text() const;
    QByteArray json() const;

    static QString statusText(int status);

private:
    struct Fault
    {
        Layer layer;
        Status status;
        QString text;
    };
    struct Section
    {
        QStringList lines;
        QJsonObject values;
    };

    static QString title(Layer layer);
    static QString key(Layer layer);
    QString verdict() const;

    Section m_sections[LayerCount];
    QVector<Fault> m_faults;
};

#endif
