// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "positionfailurespy.h"

#include <QtCore/QMetaEnum>

namespace {

// QSignalSpy takes an argument's type only if it is registered by then.
PositionFailureSpy *withErrorType(PositionFailureSpy *spy)
{
    // Runs while the argument list for `errors` is evaluated, so the type is known before that
    // QSignalSpy is constructed. Returning the spy unchanged is what lets the call sit in the
    // initialiser list.
    qRegisterMetaType<QGeoPositionInfoSource::Error>();
    return spy;
}

} // namespace

PositionFailureSpy::PositionFailureSpy(QGeoPositionInfoSource *source, QObject *parent)
    : QObject(parent),
      timeouts(this, &PositionFailureSpy::timedOut),
      errors(withErrorType(this), &PositionFailureSpy::failed)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    connect(source, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
        // Each failure goes out as one signal or the other, so a time-out never shows up in
        // `errors`.
        if (error == QGeoPositionInfoSource::UpdateTimeoutError)
            emit timedOut();
        else
            emit failed(error);
    });
#else
    connect(source, &QGeoPositionInfoSource::updateTimeout, this, &PositionFailureSpy::timedOut);
    // The overload has to be picked by hand: in Qt 5 error() is also the name of the getter.
    connect(source, QOverload<QGeoPositionInfoSource::Error>::of(&QGeoPositionInfoSource::error), this,
            &PositionFailureSpy::failed);
#endif
}

QList<QGeoPositionInfoSource::Error> PositionFailureSpy::errorList() const
{
    QList<QGeoPositionInfoSource::Error> list;
    // Each entry holds the arguments of one failed() emission, which has exactly one, so first()
    // is the Error.
    for (const QList<QVariant> &arguments : errors)
        list.append(arguments.first().value<QGeoPositionInfoSource::Error>());
    return list;
}

QGeoPositionInfoSource::Error PositionFailureSpy::errorAfterTimeout(QGeoPositionInfoSource::Error before)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    Q_UNUSED(before);
    // For example, with AccessError before the time-out, Qt 6 ends at UpdateTimeoutError and Qt 5
    // stays at AccessError.
    return QGeoPositionInfoSource::UpdateTimeoutError;
#else
    return before;
#endif
}

QGeoPositionInfoSource::Error PositionFailureSpy::errorAfterStart(QGeoPositionInfoSource::Error before)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    Q_UNUSED(before);
    return QGeoPositionInfoSource::NoError;
#else
    return before;
#endif
}

QString PositionFailureSpy::errorName(QGeoPositionInfoSource::Error error)
{
    // Qt 5 declares the enum with Q_ENUMS: known to the meta-object by name only.
    const QMetaObject &meta = QGeoPositionInfoSource::staticMetaObject;
    // valueToKey() returns null for a number that matches no enumerator, hence the fallback text
    // below.
    const char *name = meta.enumerator(meta.indexOfEnumerator("Error")).valueToKey(error);
    return name ? QString::fromLatin1(name) : QStringLiteral("(not an Error)");
}
