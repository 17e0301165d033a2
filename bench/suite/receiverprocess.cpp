// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "receiverprocess.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonDocument>

namespace {
// Runs one child process and takes its result from the last line of its standard output, which
// must be a JSON object. Standard error is collected meanwhile by readErrors(), which looks there
// for the sign that the child listens and keeps the end for failure messages. start() comes first,
// then waiting or polling as needed, and finish() last. The waits are cut into short slices so
// that errors are read while the child runs.
const int KeptErrorBytes = 4000;
}

ReceiverProcess::ReceiverProcess(const QString &program, const QStringList &arguments,
                                 const QProcessEnvironment &environment)
    : m_program(program), m_arguments(arguments)
{
    m_process.setProcessEnvironment(environment);
}

ReceiverProcess::~ReceiverProcess()
{
    // Reached with a live child when a caller gives up early, for example because another receiver
    // of its group failed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool ReceiverProcess::start(bool waitUntilListening, QString *error)
{
    m_process.start(m_program, m_arguments);
    if (!m_process.waitForStarted(10000)) {
        *error = QStringLiteral("cannot start %1: %2").arg(describe(), m_process.errorString());
        return false;
    }
    // The parameter hides the method of the same name, hence this->.
    return !waitUntilListening || this->waitUntilListening(error);
}

bool ReceiverProcess::waitUntilListening(QString *error)
{
    const QDeadlineTimer deadline(120000);
    // Also ends when the child exits, so one that dies at startup is reported at once and not
    // after two minutes.
    while (!m_listening && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        // This watches standard output, QProcess's default read channel, while the awaited line
        // comes on standard error; the short slice bounds how late it is noticed.
        m_process.waitForReadyRead(50);
        readErrors();
    }
    if (!m_listening) {
        *error = QStringLiteral("%1 did not start listening: %2").arg(describe(), QString::fromLocal8Bit(m_errors));
        return false;
    }
    return true;
}

bool ReceiverProcess::finish(int timeoutMs, QJsonObject *result, QString *error)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (m_process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        m_process.waitForFinished(100);
        readErrors();
    }
    // Picks up what arrived after the last slice, or everything left if the loop did not run at
    // all.
    readErrors();
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
        *error = QStringLiteral("%1 took longer than %2 s").arg(describe()).arg(timeoutMs / 1000);
        return false;
    }
    // Trimming drops the final newline, which would otherwise make the last line an empty one.
    // split() returns at least one element, so last() is valid even without output; the empty text
    // then fails the object check.
    const QList<QByteArray> lines = m_process.readAllStandardOutput().trimmed().split('\n');
    const QJsonDocument document = QJsonDocument::fromJson(lines.last());
    if (m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0 || !document.isObject()) {
        *error = QStringLiteral("%1 failed (exit code %2): %3")
                     .arg(describe())
                     .arg(m_process.exitCode())
                     .arg(QString::fromLocal8Bit(m_errors.right(KeptErrorBytes)));
        return false;
    }
    *result = document.object();
    return true;
}

bool ReceiverProcess::poll(int ms)
{
    if (m_process.state() != QProcess::NotRunning)
        m_process.waitForFinished(ms);
    readErrors();
    return m_process.state() != QProcess::NotRunning;
}

void ReceiverProcess::readErrors()
{
    m_errors += m_process.readAllStandardError();
    // Searched in the collected text, not in the newest piece, since the line may arrive split
    // over two reads, and before the cut below could drop it.
    if (!m_listening && m_errors.contains("listening.\n"))
        m_listening = true;
    // Cut to the last 4000 bytes only once past 8000, so not on every read. The text can therefore
    // be longer than 4000, which is why finish() shortens it again.
    if (m_errors.size() > 2 * KeptErrorBytes)
        m_errors = m_errors.right(KeptErrorBytes);
}

QString ReceiverProcess::describe() const
{
    return m_program + QLatin1Char(' ') + m_arguments.join(QLatin1Char(' '));
}
