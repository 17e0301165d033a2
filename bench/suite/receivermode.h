// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef RECEIVERMODE_H
#define RECEIVERMODE_H

#include <QtCore/QString>

// The receivers (bench-receiver --mode) the benchmarks set against each
// other. Their figures in the JSON go by what follows "position-" or
// "satellite-".
namespace ReceiverMode {

inline const QString Raw = QStringLiteral("position-raw");
inline const QString Baseline = QStringLiteral("position-baseline");
inline const QString BaselineUtc = QStringLiteral("position-baseline-utc");
inline const QString Plugin = QStringLiteral("position-plugin");
inline const QString SatelliteRaw = QStringLiteral("satellite-raw");
inline const QString SatelliteBaseline = QStringLiteral("satellite-baseline");
inline const QString SatellitePlugin = QStringLiteral("satellite-plugin");

} // namespace ReceiverMode

#endif // RECEIVERMODE_H
