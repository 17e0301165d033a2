// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "baselinesource.h"

#include <QtCore/QTimeZone>

namespace {

// The report's time in local time or UTC. From Qt 6.5 on, a QTimeZone
// stands for either (the Qt::TimeSpec overloads are deprecated since 6.8);
// both are as light as the time spec was.
QDateTime timeIn(qint64 secs, Qt::TimeSpec spec)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QDateTime::fromSecsSinceEpoch(secs, QTimeZone(spec == Qt::UTC ? QTimeZone::UTC : QTimeZone::LocalTime));
#else
    return QDateTime::fromSecsSinceEpoch(secs, spec);
#endif
}

} // namespace

BaselineSource::BaselineSource(Qt::TimeSpec timeSpec, QObject *parent)
    : QGeoPositionInfoSource(parent), m_timeSpec(timeSpec)
{
}

QGeoPositionInfo BaselineSource::lastKnownPosition(bool fromSatellitePositioningMethodsOnly) const
{
    Q_UNUSED(fromSatellitePositioningMethodsOnly);
    // An invalid position, as no report is stored.
    return QGeoPositionInfo();
}

QGeoPositionInfoSource::PositioningMethods BaselineSource::supportedPositioningMethods() const
{
    return AllPositioningMethods;
}

int BaselineSource::minimumUpdateInterval() const
{
    return 0;
}

QGeoPositionInfoSource::Error BaselineSource::error() const
{
    return NoError;
}

void BaselineSource::startUpdates()
{
}

void BaselineSource::stopUpdates()
{
}

void BaselineSource::requestUpdate(int timeout)
{
    Q_UNUSED(timeout);
}

void BaselineSource::onPositionChanged(int fields, int timestamp, double latitude, double longitude,
                                       double altitude, const WireAccuracy &accuracy)
{
    QGeoCoordinate coordinate(latitude, longitude);
    if (fields & 4)
        coordinate.setAltitude(altitude);
    QGeoPositionInfo info(coordinate, timeIn(quint32(timestamp), m_timeSpec));
    info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, accuracy.horizontal);
    info.setAttribute(QGeoPositionInfo::VerticalAccuracy, accuracy.vertical);
    emit positionUpdated(info);
}
