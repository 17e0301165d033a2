#include "sourcerecorder.h"

SourceRecorder::SourceRecorder(QGeoSatelliteInfoSource *source)
{
    connect(source, &QGeoSatelliteInfoSource::satellitesInViewUpdated, this,
            [this](const QList<QGeoSatelliteInfo> &list) {
                events.append(QStringLiteral("view"));
                inView.append(list);
            });
    connect(source, &QGeoSatelliteInfoSource::satellitesInUseUpdated, this,
            [this](const QList<QGeoSatelliteInfo> &list) {
                events.append(QStringLiteral("use"));
                inUse.append(list);
            });
    connect(source, &QGeoSatelliteInfoSource::requestTimeout, this,
            [this] { events.append(QStringLiteral("timeout")); });
    connect(source, QOverload<QGeoSatelliteInfoSource::Error>::of(&QGeoSatelliteInfoSource::error), this,
            [this](QGeoSatelliteInfoSource::Error error) {
                events.append(QStringLiteral("error"));
                errors.append(error);
            });
}
