// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef SOURCEUNDERTEST_H
#define SOURCEUNDERTEST_H

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtPositioning/QGeoPositionInfo>
#include <QtPositioning/QGeoSatelliteInfo>

QT_BEGIN_NAMESPACE
class QGeoPositionInfoSource;
class QGeoSatelliteInfoSource;
QT_END_NAMESPACE

// One of the plugin's two sources, as an application gets it from Qt's
// loader by the name "geoclue", with every signal it emits written down in
// order, so that a test compares outcomes as lists of events:
//   position source:  "position", "updateTimeout", "error <Error>"
//   satellite source: "satellites in view", "satellites in use" (or "no
//                     satellites in view", "no satellites in use" for empty
//                     lists), "requestTimeout", "error <Error>"
class SourceUnderTest : public QObject
{
    Q_OBJECT

public:
    enum Kind { Position, Satellite };
    Q_ENUM(Kind)

    explicit SourceUnderTest(Kind kind, QObject *parent = nullptr);
    ~SourceUnderTest() override;

    static QString kindName(Kind kind);
    Kind kind() const;
    // False when Qt's loader had no "geoclue" source of this kind.
    bool isValid() const;
    QGeoPositionInfoSource *positionSource() const;
    QGeoSatelliteInfoSource *satelliteSource() const;

    void startUpdates();
    void stopUpdates();
    void requestUpdate(int timeout);
    // Deletes the source at once, the way applications do.
    void destroy();

    QStringList events() const;
    QStringList eventsSince(int count) const;
    QList<QGeoPositionInfo> fixes() const;
    QList<QList<QGeoSatelliteInfo>> satellitesInView() const;
    QList<QList<QGeoSatelliteInfo>> satellitesInUse() const;

Q_SIGNALS:
    void recorded(const QString &event);

private:
    void record(const QString &event);
    void satellites(const QString &which, const QList<QGeoSatelliteInfo> &list,
                    QList<QList<QGeoSatelliteInfo>> *lists);

    Kind m_kind;
    QGeoPositionInfoSource *m_position = nullptr;
    QGeoSatelliteInfoSource *m_satellite = nullptr;
    QStringList m_events;
    QList<QGeoPositionInfo> m_fixes;
    QList<QList<QGeoSatelliteInfo>> m_inView;
    QList<QList<QGeoSatelliteInfo>> m_inUse;
};

#endif // SOURCEUNDERTEST_H
