// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef RECEIVERPROCESS_H
#define RECEIVERPROCESS_H

#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

// One bench-receiver run, possibly under valgrind: started, optionally
// waited for until it listens, then waited for its line of JSON.
class ReceiverProcess
{
public:
    ReceiverProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    ~ReceiverProcess();
    ReceiverProcess(const ReceiverProcess &) = delete;
    ReceiverProcess &operator=(const ReceiverProcess &) = delete;

    bool start(bool waitUntilListening, QString *error);
    // After start(false): until it prints "listening." on stderr.
    bool waitUntilListening(QString *error);
    bool finish(int timeoutMs, QJsonObject *result, QString *error);
    // Reads what it wrote, waiting up to ms for it to end; false once it has.
    bool poll(int ms);

private:
    void readErrors();
    QString describe() const;

    QString m_program;
    QStringList m_arguments;
    QProcess m_process;
    QByteArray m_errors;  // the end of its standard error, for the reason of a failure
    bool m_listening = false;
};

#endif // RECEIVERPROCESS_H
