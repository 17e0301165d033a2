// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "fixcadence.h"

#include "wireshapes.h"

#include <QStringList>

namespace {

// Decides which reports of a fix go out by comparing it with what was last sent, not last seen,
// for the same object. reportsOf() looks up the object's record, adds the due reports in sending
// order, and updates the record only for those it returns. A change that is held back therefore
// still counts as a change at the next fix.
constexpr qint64 sparseIntervalMs = 10000;

QString textOf(double value)
{
    // Seventeen significant digits are enough to tell any two different doubles apart.
    return QString::number(value, 'g', 17);
}

QString textOf(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<WireAccuracy>()) {
        const WireAccuracy accuracy = qvariant_cast<WireAccuracy>(value);
        return QStringLiteral("(%1 %2 %3)")
            .arg(accuracy.level)
            .arg(textOf(accuracy.horizontal), textOf(accuracy.vertical));
    }
    if (value.userType() == QMetaType::Double)
        return textOf(value.toDouble());
    return value.toString();
}

// A report without its timestamp, in a form that compares alike when the
// values are alike: NaN for an unknown accuracy included.
QStringList unstamped(const QVariantList &report)
{
    QStringList items;
    for (int i = 0; i < report.size(); ++i) {
        // Item 1 is the timestamp in position and velocity reports alike.
        if (i != 1)
            items.append(textOf(report[i]));
    }
    return items;
}

} // namespace

QVector<FixCadence::Report> FixCadence::reportsOf(const Personality::Cadence &cadence,
                                                  const QString &object,
                                                  const QVariantList &position,
                                                  const QVariantList &velocity, qint64 clockMs)
{
    using VelocityCadence = Personality::VelocityCadence;
    // An object not seen before gets an empty record here, which counts as nothing sent yet.
    Sent &sent = m_sent[object];
    QVector<Report> reports;
    if (cadence.velocity == VelocityCadence::BeforeEveryFix)
        reports.append(Report::Velocity);
    if (positionDue(cadence.position, sent, position, clockMs)) {
        reports.append(Report::Position);
        sent.position = position;
        sent.positionAtMs = clockMs;
    }
    if (cadence.velocity == VelocityCadence::AfterEveryFix
        || (cadence.velocity == VelocityCadence::WhenChanged && differs(sent.velocity, velocity)))
        reports.append(Report::Velocity);
    if (reports.contains(Report::Velocity))
        sent.velocity = velocity;
    return reports;
}

void FixCadence::reset()
{
    m_sent.clear();
}

// Before the first report, one without fields is no news.
bool FixCadence::differs(const QVariantList &last, const QVariantList &report)
{
    // An empty report also reads as fields 0, so it is no news either.
    if (last.isEmpty())
        return report.value(0).toInt() != 0;
    return unstamped(last) != unstamped(report);
}

bool FixCadence::positionDue(Personality::PositionCadence cadence, const Sent &sent,
                             const QVariantList &position, qint64 clockMs) const
{
    using PositionCadence = Personality::PositionCadence;
    switch (cadence) {
    case PositionCadence::EveryFix:
        return true;
    case PositionCadence::WhenChanged:
        return differs(sent.position, position);
    case PositionCadence::AtMostEveryTenSeconds:
        // Sent at 4000 ms, a position is due again at 14000 but not at 13999; a clock back at 3000
        // makes it due at once.
        return sent.position.isEmpty() || clockMs < sent.positionAtMs
            || clockMs - sent.positionAtMs >= sparseIntervalMs;
    }
    return true;
}
