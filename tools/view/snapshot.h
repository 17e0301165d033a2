// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef SNAPSHOT_H
#define SNAPSHOT_H

#include <QImage>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>

class QQuickItemGrabResult;
class SkyView;

// Takes the picture of a running view after a while and writes it as PNG,
// or says what had not arrived by then.
class Snapshot : public QObject
{
    Q_OBJECT
public:
    enum ExitCode { Written = 0, NothingArrived = 4, NotWritten = 5 };

    Snapshot(SkyView *view, const QString &file, double afterSeconds, QObject *parent = nullptr);

    void start();

signals:
    void finished(int exitCode);

private:
    void take();
    void write(const QImage &image);
    void finish(int exitCode, const QString &message);

    SkyView *m_view;
    QString m_file;
    double m_afterSeconds;
    QTimer m_timer;
    QSharedPointer<QQuickItemGrabResult> m_grab;
};

#endif
