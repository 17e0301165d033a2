// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "receiverresult.h"

#include <QtCore/QJsonArray>

namespace ReceiverResult {

// Looks up figures in the JSON objects of a receiver. An absent key reads as 0 or as an empty
// object, not as an error, so a misspelt key looks like a zero figure.
QJsonObject firstRound(const QJsonObject &result)
{
    return result.value(QStringLiteral("rounds")).toArray().first().toObject();
}

double number(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toDouble();
}

double lostIn(const QJsonObject &round)
{
    return number(round, "lost") + number(round, "duplicates") + number(round, "unexpected");
}

double cpuSeconds(const QJsonObject &round, const QString &key)
{
    return round.value(QStringLiteral("cpu")).toObject().value(key).toDouble();
}

double threadSeconds(const QJsonObject &round, const QString &thread)
{
    // A thread that is not listed gives 0, the same as one that used no time.
    return round.value(QStringLiteral("cpu")).toObject().value(QStringLiteral("receiver_threads_s")).toObject()
        .value(thread).toDouble();
}

double mainUsPerReport(const QJsonObject &round)
{
    // Guards the division when nothing arrived. Otherwise 0.02 s over 100 reports gives 200 us.
    const double received = number(round, "received");
    return received > 0 ? cpuSeconds(round, QStringLiteral("receiver_main_s")) / received * 1e6 : 0.0;
}

} // namespace ReceiverResult
