// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef BENCHFORMAT_H
#define BENCHFORMAT_H

#include <QtCore/QString>
#include <QtCore/QVector>

// Figures as the table's cells show them.
namespace BenchFormat {

QString fixed(double value, int decimals);
// Thousands apart, as people read counts.
QString count(double value);
QString ratio(double value);
QString yesNo(bool met);
// "median (least-most)" of per-round figures.
QString spread(const QVector<double> &values, int decimals);

} // namespace BenchFormat

#endif // BENCHFORMAT_H
