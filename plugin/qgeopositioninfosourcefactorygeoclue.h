#ifndef QGEOPOSITIONINFOSOURCEFACTORYGEOCLUE_H
#define QGEOPOSITIONINFOSOURCEFACTORYGEOCLUE_H

#include <QtCore/QObject>
#include <QtPositioning/QGeoPositionInfoSourceFactory>

// Qt 5.15's header leaves QT_POSITION_SOURCE_INTERFACE empty; this is the
// identifier its Q_DECLARE_INTERFACE gives the factory interface.
class QGeoPositionInfoSourceFactoryGeoclue : public QObject, public QGeoPositionInfoSourceFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.position.sourcefactory/5.0" FILE "plugin.json")
    Q_INTERFACES(QGeoPositionInfoSourceFactory)

public:
    QGeoPositionInfoSource *positionInfoSource(QObject *parent) override;
    QGeoSatelliteInfoSource *satelliteInfoSource(QObject *parent) override;
    QGeoAreaMonitorSource *areaMonitor(QObject *parent) override;
};

#endif // QGEOPOSITIONINFOSOURCEFACTORYGEOCLUE_H
