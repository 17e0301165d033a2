// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef SENTENCEPIPE_H
#define SENTENCEPIPE_H

#include <QByteArray>
#include <QIODevice>

// A read-only device that hands on what is fed into it, so that Qt's NMEA
// reader in real-time mode reads a log at the pace the replay sets.
class SentencePipe : public QIODevice
{
    Q_OBJECT
public:
    explicit SentencePipe(QObject *parent = nullptr);

    // Appends data for the reader and tells it (readyRead) at once.
    void feed(const QByteArray &data);

    bool isSequential() const override;
    qint64 bytesAvailable() const override;
    bool canReadLine() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    QByteArray m_pending;
};

#endif
