// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef QGEOSATELLITEINFOSOURCEGEOCLUEMASTER_H
#define QGEOSATELLITEINFOSOURCEGEOCLUEMASTER_H

#include "geocluesatellitelist.h"
#include "geocluesatellitenumbers.h"
#include "geocluesourceerror.h"

#include <QtCore/QList>
#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <QtPositioning/QGeoSatelliteInfo>
#include <QtPositioning/QGeoSatelliteInfoSource>

QT_BEGIN_NAMESPACE
class QDBusMessage;
class QDBusPendingCallWatcher;
QT_END_NAMESPACE

class QGeoclueSession;
struct GeoclueDialect;

// Satellites in view and in use from the provider that the Geoclue master
// picks, or from any "SatelliteChanged" on the bus while it names none.
class QGeoSatelliteInfoSourceGeoclueMaster : public QGeoSatelliteInfoSource
{
    Q_OBJECT

public:
    explicit QGeoSatelliteInfoSourceGeoclueMaster(QObject *parent = nullptr);
    ~QGeoSatelliteInfoSourceGeoclueMaster() override;

    void setUpdateInterval(int msec) override;
    int minimumUpdateInterval() const override;
    Error error() const override;

    void startUpdates() override;
    void stopUpdates() override;
    void requestUpdate(int timeout = 0) override;

private Q_SLOTS:
    void requestUpdateTimeout();
    void getSatelliteFinished(QDBusPendingCallWatcher *watcher);
    void providerSatellitesChanged(const QDBusMessage &message);
    void anySatellitesChanged(const QDBusMessage &message);
    void updateTimeout();

private:
    bool isListening() const;
    void releaseWhenIdle();
    void providerChanged();
    void providerAttached();
    void providerLost();
    void clientFailed();
    void locationSwitchedOff();
    void requestSatellites();
    void subscribeBusWide(bool subscribe);
    void restartUpdateTimer();
    enum class SatelliteAnswer { Reported, Requested };
    void readSatellites(const QVariantList &arguments, const GeoclueDialect &dialect,
                        SatelliteAnswer answer = SatelliteAnswer::Reported);
    void publishSatellites(int satellitesUsed, int satellitesVisible, const QList<int> &usedPrn,
                           QList<QGeoSatelliteInfo> satInfos);
    void reportOutage();

    QGeoclueSession *session;
    QTimer requestTimer;
    QTimer updateTimer;
    QList<QGeoSatelliteInfo> satellitesInView;
    QList<QGeoSatelliteInfo> satellitesInUse;
    GeoclueSourceError<QGeoSatelliteInfoSource> errors {this};
    bool busWideSubscription = false;
    bool updatesRunning = false;
    bool outageReported = false;
    bool haveReports = false;
};

#endif // QGEOSATELLITEINFOSOURCEGEOCLUEMASTER_H
