// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef SATELLITEFAILURESPY_H
#define SATELLITEFAILURESPY_H

#include <QtCore/QObject>
#include <QtPositioning/QGeoSatelliteInfoSource>
#include <QtTest/QSignalSpy>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// Qt 5 declares the enum with Q_ENUMS, which gives it no meta type.
Q_DECLARE_METATYPE(QGeoSatelliteInfoSource::Error)
#endif

// A satellite source's time-outs and errors, whichever signals the Qt in use
// has for them: Qt 5's requestTimeout() and error(Error), or Qt 6's
// errorOccurred(Error), where a time-out is UpdateTimeoutError. The two spies
// see them apart, in the same way on both: `timeouts` gets one empty entry per
// time-out, `errors` one entry holding the Error per other error.
class SatelliteFailureSpy : public QObject
{
    Q_OBJECT
public:
    explicit SatelliteFailureSpy(QGeoSatelliteInfoSource *source, QObject *parent = nullptr);

    QList<QGeoSatelliteInfoSource::Error> errorList() const;

    // What error() holds after a time-out, and after startUpdates() or
    // requestUpdate(), given what it held before: Qt 6 leaves
    // UpdateTimeoutError and resets to NoError; Qt 5 does neither.
    static QGeoSatelliteInfoSource::Error errorAfterTimeout(QGeoSatelliteInfoSource::Error before);
    static QGeoSatelliteInfoSource::Error errorAfterStart(QGeoSatelliteInfoSource::Error before);

    // The enumerator's name, for tables that hold errors of either Qt.
    static QString errorName(QGeoSatelliteInfoSource::Error error);

Q_SIGNALS:
    void timedOut();
    void failed(QGeoSatelliteInfoSource::Error error);

public:
    QSignalSpy timeouts;
    QSignalSpy errors;
};

#endif // SATELLITEFAILURESPY_H
