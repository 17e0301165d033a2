// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUESOURCEERROR_H
#define GEOCLUESOURCEERROR_H

#include "qtpositioningcompat.h"

// A source's last error, and the one way it tells an error or a time-out
// in either Qt. Source is QGeoPositionInfoSource or QGeoSatelliteInfoSource.
template <typename Source>
class GeoclueSourceError
{
public:
    using Error = typename Source::Error;

    explicit GeoclueSourceError(Source *source) : m_source(source) {}

    Error last() const { return m_last; }

    // Qt 6's sources forget their last error when updates start or one is
    // requested; Qt 5's keep it.
    void starting()
    {
        if (GeoclueCompat::StartResetsError)
            m_last = Source::NoError;
    }

    void report(Error error)
    {
        m_last = error;
        GeoclueCompat::emitError(m_source, error);
    }

    void reportTimeout()
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // Qt 6 has no time-out signals: a time-out is an error, and the last one.
        report(Source::UpdateTimeoutError);
#else
        GeoclueCompat::emitTimeout(m_source);
#endif
    }

private:
    Source *m_source;
    Error m_last = Source::NoError;
};

#endif // GEOCLUESOURCEERROR_H
