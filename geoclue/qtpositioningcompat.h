// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef QTPOSITIONINGCOMPAT_H
#define QTPOSITIONINGCOMPAT_H

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QtGlobal>
#include <QtPositioning/QGeoPositionInfoSource>
#include <QtPositioning/QGeoSatelliteInfo>
#include <QtPositioning/QGeoSatelliteInfoSource>

// Where Qt 5 Positioning and Qt 6 Positioning differ for this plugin, apart
// from the factory's signatures. How a source tells errors and time-outs in
// each is GeoclueSourceError's.

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)

#define GEOCLUE_POSITION_SOURCE_IID "org.qt-project.qt.position.sourcefactory/6.0"

#else

// Qt 5.15's header leaves QT_POSITION_SOURCE_INTERFACE empty; this is the
// identifier its Q_DECLARE_INTERFACE gives the factory interface.
#define GEOCLUE_POSITION_SOURCE_IID "org.qt-project.qt.position.sourcefactory/5.0"

// Qt 6 declares both itself.
Q_DECLARE_METATYPE(QGeoSatelliteInfo)
Q_DECLARE_METATYPE(QList<QGeoSatelliteInfo>)

#endif

namespace GeoclueCompat {

// The meta type of T as QtDBus's type functions take it: a QMetaType in Qt 6,
// an id in Qt 5.
template <typename T>
auto dbusMetaType()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QMetaType::fromType<T>();
#else
    return qMetaTypeId<T>();
#endif
}

// The satellite source's signals carry Qt's satellite types. Qt 6 registers
// them itself; Qt 5 leaves them unknown by name, which queued connections
// and QSignalSpy need, until someone registers them. QMetaType only: QtDBus
// is left as the application has it.
inline void registerSatelliteMetaTypes()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    qRegisterMetaType<QGeoSatelliteInfo>();
    qRegisterMetaType<QList<QGeoSatelliteInfo>>();
#endif
}

// A source's error signal: errorOccurred(Error) in Qt 6, error(Error) in Qt 5.
inline void emitError(QGeoPositionInfoSource *source, QGeoPositionInfoSource::Error error)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    emit source->errorOccurred(error);
#else
    emit source->error(error);
#endif
}

inline void emitError(QGeoSatelliteInfoSource *source, QGeoSatelliteInfoSource::Error error)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    emit source->errorOccurred(error);
#else
    emit source->error(error);
#endif
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
// Qt 5's time-out signals; Qt 6 has none.
inline void emitTimeout(QGeoPositionInfoSource *source)
{
    emit source->updateTimeout();
}

inline void emitTimeout(QGeoSatelliteInfoSource *source)
{
    emit source->requestTimeout();
}
#endif

// Qt 6's sources reset their last error when updates start or one is
// requested; Qt 5's keep it.
constexpr bool StartResetsError = QT_VERSION >= QT_VERSION_CHECK(6, 0, 0);

} // namespace GeoclueCompat

#endif // QTPOSITIONINGCOMPAT_H
