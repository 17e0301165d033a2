// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "benchformat.h"

#include "benchstatistics.h"

#include <cmath>

namespace BenchFormat {

// Turns figures, verdicts and per-round values into the text of table cells; spread() takes its
// median and extremes from BenchStatistics.
QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString count(double value)
{
    QString digits = QString::number(qint64(std::llround(value)));
    // Goes from right to left, so a comma put in doesn't shift the places still to come. The bound
    // keeps one from following the minus sign: -123456 gets a comma at 4 and stops at 1, as
    // -123,456.
    for (int i = digits.size() - 3; i > (digits.startsWith(QLatin1Char('-')) ? 1 : 0); i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}

QString ratio(double value)
{
    return fixed(value, 3);
}

QString yesNo(bool met)
{
    return met ? QStringLiteral("yes") : QStringLiteral("NO");
}

QString spread(const QVector<double> &values, int decimals)
{
    using namespace BenchStatistics;
    return QStringLiteral("%1 (%2-%3)")
        .arg(fixed(median(values), decimals), fixed(smallest(values), decimals), fixed(largest(values), decimals));
}

} // namespace BenchFormat
