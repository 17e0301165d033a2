// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "reporttext.h"

#include "reportformat.h"

// Hands each quantity unchanged to the ReportFormat function of the same name and returns its
// text, keeping no state. Units, rounding and wording are therefore changed in ReportFormat, which
// affects its other users as well.
QString ReportText::time(const QDateTime &timestamp) const
{
    return ReportFormat::time(timestamp);
}

QString ReportText::coordinate(const QGeoCoordinate &coordinate) const
{
    return ReportFormat::coordinate(coordinate);
}

QString ReportText::metres(double metres) const
{
    return ReportFormat::metres(metres);
}

QString ReportText::accuracy(double metres) const
{
    return ReportFormat::accuracy(metres);
}

QString ReportText::speed(double metresPerSecond) const
{
    return ReportFormat::speed(metresPerSecond);
}

QString ReportText::heading(double degrees) const
{
    return ReportFormat::heading(degrees);
}
