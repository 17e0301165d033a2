// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef QGEOSATELLITEINFOSOURCEGEOCLUEMASTER_H
#define QGEOSATELLITEINFOSOURCEGEOCLUEMASTER_H

#include "geoclueactivity.h"
#include "geocluereports.h"
#include "geocluesourceerror.h"

#include <QtCore/QList>
#include <QtCore/QTimer>
#include <QtPositioning/QGeoSatelliteInfo>
#include <QtPositioning/QGeoSatelliteInfoSource>

// Declares a satellite source that puts Geoclue's D-Bus messages behind Qt's
// QGeoSatelliteInfoSource interface. Public calls start, stop or request updates, while bus
// messages and timer expiries come in through the private slots. The remaining private methods
// deal with the provider's comings and goings and with reading and publishing satellite lists.
QT_BEGIN_NAMESPACE
class QDBusMessage;
QT_END_NAMESPACE

class GeoclueSession;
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
    // A slot because QDBusConnection::connect() finds its receiver by the name in SLOT(). Taking
    // the whole QDBusMessage gives access to the sender and path as well as the arguments.
    void anySatellitesChanged(const QDBusMessage &message);
    void updateTimeout();

private:
    void released();
    void providerChanged();
    void providerAttached();
    void providerLost();
    void clientFailed();
    void locationSwitchedOff();
    void requestSatellites();
    void subscribeBusWide(bool subscribe);
    void restartUpdateTimer();
    enum class SatelliteAnswer { Reported, Requested };
    // A caller that passes no answer has the message treated as a report, not as the reply to a
    // request.
    void readSatellites(const QDBusMessage &message, const GeoclueDialect &dialect,
                        SatelliteAnswer answer = SatelliteAnswer::Reported);
    void publishSatellites(GeoclueReports::Satellites report);
    void reportOutage();

    GeoclueSession *session;
    GeoclueActivity activity;
    QTimer updateTimer;
    QList<QGeoSatelliteInfo> satellitesInView;
    QList<QGeoSatelliteInfo> satellitesInUse;
    // Gets `this` while the object is still being built: the two flags below are initialised after
    // it.
    GeoclueSourceError<QGeoSatelliteInfoSource> errors {this};
    bool busWideSubscription = false;
    bool haveReports = false;
};

#endif // QGEOSATELLITEINFOSOURCEGEOCLUEMASTER_H
