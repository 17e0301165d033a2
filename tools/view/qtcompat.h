// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef QTCOMPAT_H
#define QTCOMPAT_H

#include <QGeoSatelliteInfoSource>
#include <QtGlobal>

// Where the view's C++ differs between Qt 5 and Qt 6; the QML is the same
// for both.
namespace QtCompat {

using SatelliteErrorSignal = void (QGeoSatelliteInfoSource::*)(QGeoSatelliteInfoSource::Error);

// Qt 6 renamed the sources' error signal to errorOccurred.
inline SatelliteErrorSignal satelliteErrorSignal()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return &QGeoSatelliteInfoSource::errorOccurred;
#else
    return QOverload<QGeoSatelliteInfoSource::Error>::of(&QGeoSatelliteInfoSource::error);
#endif
}

} // namespace QtCompat

#endif
