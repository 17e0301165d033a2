// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef DEMOCLIENT_H
#define DEMOCLIENT_H

#include <QGeoPositionInfoSource>
#include <QGeoSatelliteInfoSource>
#include <QList>
#include <QObject>
#include <QTimer>

// Gets a position source and a satellite source from Qt's loader by the
// provider name "geoclue" and prints what they report until it has shown
// enough, nothing more comes, or it is told to stop.
class DemoClient : public QObject
{
    Q_OBJECT
public:
    enum ExitCode { Done = 0, Usage = 1, NoGeoclue = 2, NoPlugin = 3, NoPositions = 4 };

    struct Options
    {
        int count = 0;              // positions to show; 0: no limit
        double idleSeconds = 0;     // end when no position came for this long; 0: never
        double timeoutSeconds = 10; // give up when the first takes longer; 0: never
    };

    explicit DemoClient(const Options &options, QObject *parent = nullptr);

    // False, with the reason, when the loader has no such plugin.
    bool createSources(QString *why);
    void start();

public slots:
    void interrupt();

signals:
    void finished(int exitCode);

private slots:
    void positionUpdated(const QGeoPositionInfo &info);
    void positionTimedOut();
    void positionError(QGeoPositionInfoSource::Error error);
    void satellitesInViewUpdated(const QList<QGeoSatelliteInfo> &satellites);
    void satellitesInUseUpdated(const QList<QGeoSatelliteInfo> &satellites);
    void satelliteError(QGeoSatelliteInfoSource::Error error);
    void idle();
    void firstPositionTimedOut();

private:
    void finish(const QString &message, int exitCode);
    QString tally() const;
    static QString missingPluginReason();
    static void print(const QString &line);
    static void warn(const QString &line);

    Options m_options;
    QGeoPositionInfoSource *m_positions = nullptr;
    QGeoSatelliteInfoSource *m_satellites = nullptr;
    QList<QGeoSatelliteInfo> m_inView;
    bool m_noneInViewShown = false;
    QTimer m_idleTimer;
    QTimer m_firstTimer;
    int m_positionCount = 0;
    int m_satelliteCount = 0;
    bool m_finished = false;
};

#endif
