// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef RECEIVERRESULT_H
#define RECEIVERRESULT_H

#include <QtCore/QJsonObject>
#include <QtCore/QString>

// Figures read from what a receiver reports: its line of JSON, with one
// object a round under "rounds".
namespace ReceiverResult {

QJsonObject firstRound(const QJsonObject &result);
double number(const QJsonObject &object, const char *key);
// Reports lost, received twice or numbered outside the run.
double lostIn(const QJsonObject &round);
double cpuSeconds(const QJsonObject &round, const QString &key);
double threadSeconds(const QJsonObject &round, const QString &thread);
double mainUsPerReport(const QJsonObject &round);

} // namespace ReceiverResult

#endif // RECEIVERRESULT_H
