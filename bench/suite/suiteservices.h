// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef SUITESERVICES_H
#define SUITESERVICES_H

#include <QtCore/QProcess>
#include <QtCore/QString>

// The two services every benchmark shares: the stand-in Geoclue master,
// told to name the benchmark provider, and the benchmark provider itself.
class SuiteServices
{
public:
    SuiteServices(const QString &standInProgram, const QString &emitterProgram);
    ~SuiteServices();

    bool start(QString *error);
    void stop();

    static bool callStandIn(const QString &method, const QVariantList &arguments, QString *error);
    // A control call of the benchmark provider (local.Bench).
    static bool callEmitter(const QString &method, const QVariantList &arguments, QString *error);

private:
    static bool startProgram(QProcess *process, const QString &program, QString *error);
    static void stopProgram(QProcess *process, const QString &service, const QString &path,
                            const QString &interface);

    QString m_standInProgram;
    QString m_emitterProgram;
    QProcess m_standIn;
    QProcess m_emitter;
};

#endif // SUITESERVICES_H
