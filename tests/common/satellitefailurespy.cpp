// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "satellitefailurespy.h"

#include <QtCore/QMetaEnum>

namespace {

// QSignalSpy takes an argument's type only if it is registered by then.
SatelliteFailureSpy *withErrorType(SatelliteFailureSpy *spy)
{
    // Must come before `errors` is constructed; as this function supplies that spy's first
    // argument, it does. Without the registration the spy could not store the Error it is given.
    qRegisterMetaType<QGeoSatelliteInfoSource::Error>();
    return spy;
}

} // namespace

SatelliteFailureSpy::SatelliteFailureSpy(QGeoSatelliteInfoSource *source, QObject *parent)
    : QObject(parent),
      timeouts(this, &SatelliteFailureSpy::timedOut),
      errors(withErrorType(this), &SatelliteFailureSpy::failed)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 reports time-outs through the general error signal, so they are sorted out here. The
    // spies listen to this object's own two signals and not to the source, which keeps them the
    // same for both Qt versions.
    connect(source, &QGeoSatelliteInfoSource::errorOccurred, this, [this](QGeoSatelliteInfoSource::Error error) {
        if (error == QGeoSatelliteInfoSource::UpdateTimeoutError)
            emit timedOut();
        else
            emit failed(error);
    });
#else
    connect(source, &QGeoSatelliteInfoSource::requestTimeout, this, &SatelliteFailureSpy::timedOut);
    // A plain &QGeoSatelliteInfoSource::error would be ambiguous in Qt 5, where the getter shares
    // the name.
    connect(source, QOverload<QGeoSatelliteInfoSource::Error>::of(&QGeoSatelliteInfoSource::error), this,
            &SatelliteFailureSpy::failed);
#endif
}

QList<QGeoSatelliteInfoSource::Error> SatelliteFailureSpy::errorList() const
{
    QList<QGeoSatelliteInfoSource::Error> list;
    // Keeps the order in which the errors came; time-outs are not among them.
    for (const QList<QVariant> &arguments : errors)
        list.append(arguments.first().value<QGeoSatelliteInfoSource::Error>());
    return list;
}

QGeoSatelliteInfoSource::Error SatelliteFailureSpy::errorAfterTimeout(QGeoSatelliteInfoSource::Error before)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    Q_UNUSED(before);
    return QGeoSatelliteInfoSource::UpdateTimeoutError;
#else
    return before;
#endif
}

QGeoSatelliteInfoSource::Error SatelliteFailureSpy::errorAfterStart(QGeoSatelliteInfoSource::Error before)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    Q_UNUSED(before);
    // With ClosedError held before a start, for instance, a test expects NoError on Qt 6 and still
    // ClosedError on Qt 5.
    return QGeoSatelliteInfoSource::NoError;
#else
    return before;
#endif
}

QString SatelliteFailureSpy::errorName(QGeoSatelliteInfoSource::Error error)
{
    // Qt 5 declares the enum with Q_ENUMS: known to the meta-object by name only.
    const QMetaObject &meta = QGeoSatelliteInfoSource::staticMetaObject;
    // The result is null when the value is not an enumerator, and the next line turns that into
    // readable text.
    const char *name = meta.enumerator(meta.indexOfEnumerator("Error")).valueToKey(error);
    return name ? QString::fromLatin1(name) : QStringLiteral("(not an Error)");
}
