// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef RECEIVERLAUNCHER_H
#define RECEIVERLAUNCHER_H

#include "receiverprocess.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

// Starts bench-receiver processes for the benchmarks, alone or listening at
// once to the same rounds, each in an environment where Qt's loader finds
// the plugin and no earlier receiver's files are seen.
class ReceiverLauncher
{
public:
    static constexpr int TimeoutMs = 900000;  // ms, for a receiver's whole run

    // One receiver process.
    struct Run
    {
        Run(const QStringList &arguments = QStringList(), bool debug = false) : arguments(arguments), debug(debug) {}

        QStringList arguments;
        bool debug;             // with the plugin's debug output on
        QString callgrindOut;   // under callgrind, its counts written here
        QString straceOut;      // under strace, one file a thread with this prefix
        QString dataDir;        // its XDG_DATA_HOME; a new one when empty
    };

    // program: bench-receiver; plugins: what QT_PLUGIN_PATH must be;
    // scratch: a directory of its own for the receivers' files.
    ReceiverLauncher(const QString &program, const QString &plugins, const QString &scratch);

    QStringList arguments(const QString &mode, quint32 count, quint32 rate, quint32 warmUp = 0) const;
    // Every order of the modes once: each is as often first, second and last.
    static QList<QStringList> everyOrder(const QStringList &modes);

    std::unique_ptr<ReceiverProcess> process(const Run &run, bool listenOnly);
    // Receivers listening at once to the same rounds; the last one starts them.
    bool together(const QList<Run> &runs, QList<QJsonObject> *results, QString *error);
    // The modes listening at once to count reports at rate, started in this
    // order: each one's first round, by mode.
    bool together(const QStringList &modes, quint32 count, quint32 rate, quint32 warmUp,
                  QMap<QString, QJsonObject> *rounds, QString *error);
    bool alone(const Run &run, QJsonObject *result, QString *error);

private:
    QProcessEnvironment environment(bool debug, const QString &dataDir);

    QString m_program;
    QString m_plugins;
    QString m_scratch;
    int m_started = 0;
};

#endif // RECEIVERLAUNCHER_H
