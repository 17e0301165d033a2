// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef BENCHSUITE_H
#define BENCHSUITE_H

#include "benchreport.h"
#include "receiverlauncher.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

// The benchmarks, each plugin against baselines measured in the same run on
// the same bus with the same provider; the figures as a table for people
// and as JSON for machines, with a verdict on each target.
class BenchSuite
{
public:
    struct Options
    {
        QString receiver;  // the bench-receiver program
        QString plugins;   // what QT_PLUGIN_PATH must be for Qt's loader to find the plugin
        QString scratch;   // a directory of its own for files
        bool quick = false;
        QStringList only;  // the benchmarks to run, by name; all when empty
    };

    static QStringList names();

    explicit BenchSuite(const Options &options);
    ~BenchSuite();

    bool run(QString *error);
    QString table() const;
    QJsonObject json() const;
    bool targetsMet() const;

private:
    bool wanted(const QString &name) const;

    Options m_options;
    ReceiverLauncher m_receivers;
    BenchReport m_report;
};

#endif // BENCHSUITE_H
