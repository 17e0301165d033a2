// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef SATELLITEMODEL_H
#define SATELLITEMODEL_H

#include <QGeoSatelliteInfo>
#include <QGeoSatelliteInfoSource>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

// The satellites that a satellite source from Qt's loader reports, for QML,
// which in Qt 5 has no satellite type. Each entry of `satellites` is a map:
// identifier, elevation and azimuth (degrees; placed false when the source
// gave neither), signalStrength (dB-Hz, -1 unknown), inUse, and system: the
// letter of the satellite system that the source gives (G GPS, R GLONASS, E
// Galileo, C BeiDou, J QZSS, ? other), as the demo prints it. `systems`
// lists, for a legend, each system that this Qt tells apart as a map of
// letter and name.
class SatelliteModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool valid READ isValid CONSTANT)
    Q_PROPERTY(QString sourceName READ sourceName CONSTANT)
    Q_PROPERTY(QVariantList satellites READ satellites NOTIFY satellitesChanged)
    Q_PROPERTY(QVariantList systems READ systems CONSTANT)
    Q_PROPERTY(int inViewCount READ inViewCount NOTIFY satellitesChanged)
    Q_PROPERTY(int inUseCount READ inUseCount NOTIFY satellitesChanged)
    Q_PROPERTY(int reports READ reports NOTIFY satellitesChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit SatelliteModel(const QString &provider, QObject *parent = nullptr);

    bool isValid() const { return m_source != nullptr; }
    QString sourceName() const;
    QVariantList satellites() const { return m_satellites; }
    static QVariantList systems();
    int inViewCount() const { return m_inView.size(); }
    int inUseCount() const { return m_inUse.size(); }
    // Updates so far with at least one satellite in view.
    int reports() const { return m_reports; }
    QString errorText() const { return m_errorText; }

    void start();

signals:
    void satellitesChanged();
    void errorTextChanged();

private:
    void inViewUpdated(const QList<QGeoSatelliteInfo> &satellites);
    void inUseUpdated(const QList<QGeoSatelliteInfo> &satellites);
    void failed(QGeoSatelliteInfoSource::Error error);
    bool isInUse(const QGeoSatelliteInfo &satellite) const;

    QGeoSatelliteInfoSource *m_source = nullptr;
    QList<QGeoSatelliteInfo> m_inView;
    QList<QGeoSatelliteInfo> m_inUse;
    QVariantList m_satellites;
    int m_reports = 0;
    QString m_errorText;
};

#endif
