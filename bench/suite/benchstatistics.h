// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef BENCHSTATISTICS_H
#define BENCHSTATISTICS_H

#include <QtCore/QJsonObject>
#include <QtCore/QVector>

// What the benchmarks make of many rounds' or samples' figures; each gives
// 0 where there are too few values.
namespace BenchStatistics {

double median(QVector<double> values);
double smallest(const QVector<double> &values);
double largest(const QVector<double> &values);
// Least-squares slope of y over x.
double slope(const QVector<double> &x, const QVector<double> &y);
// The median, least and most of per-round figures, with every round's.
QJsonObject spreadJson(const QVector<double> &values);

} // namespace BenchStatistics

#endif // BENCHSTATISTICS_H
