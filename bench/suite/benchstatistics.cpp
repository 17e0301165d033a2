// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "benchstatistics.h"

#include <QtCore/QJsonArray>

#include <algorithm>

namespace BenchStatistics {

// Reduces lists of samples to a median, extremes or a slope, and packs the first three with the
// samples themselves as JSON. median() sorts its own copy, so the caller's values, and the
// "rounds" that spreadJson() writes, keep the order they were measured in.
double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const int n = values.size();
    // An even count takes the mean of the middle two: 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double smallest(const QVector<double> &values)
{
    return values.isEmpty() ? 0.0 : *std::min_element(values.cbegin(), values.cend());
}

double largest(const QVector<double> &values)
{
    return values.isEmpty() ? 0.0 : *std::max_element(values.cbegin(), values.cend());
}

double slope(const QVector<double> &x, const QVector<double> &y)
{
    // The count comes from x alone, so y must have at least as many values.
    const int n = x.size();
    if (n < 2)
        return 0.0;
    double mx = 0, my = 0;
    for (int i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxy = 0, sxx = 0;
    for (int i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    // For x = 0, 1, 2 and y = 1, 3, 5 the sums are 4 and 2, a slope of 2. sxx is 0 when all x are
    // equal, and no slope can be told.
    return sxx > 0 ? sxy / sxx : 0.0;
}

QJsonObject spreadJson(const QVector<double> &values)
{
    QJsonArray all;
    for (double v : values)
        all.append(v);
    return QJsonObject {{QStringLiteral("median"), median(values)},
                        {QStringLiteral("least"), smallest(values)},
                        {QStringLiteral("most"), largest(values)},
                        {QStringLiteral("rounds"), all}};
}

} // namespace BenchStatistics
