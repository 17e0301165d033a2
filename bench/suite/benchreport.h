// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef BENCHREPORT_H
#define BENCHREPORT_H

#include "resulttable.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

// What the benchmarks found: the table for people, with notes where the
// figures need words; the same figures as JSON for machines; and a verdict
// on each target.
class BenchReport
{
public:
    BenchReport();

    void addSection(const QString &title);
    void addRow(const QStringList &cells);
    void addLine(const QString &text);
    void addNote(const QString &note);
    // One benchmark's figures, under key in the JSON.
    void addResult(const QString &key, const QJsonObject &figures);
    // Returns met, for the table's verdict.
    bool addTarget(const QString &name, const QString &limit, double value, bool met);

    QString toString() const;
    QJsonObject toJson() const;
    bool targetsMet() const;

private:
    struct Target
    {
        QString name;
        QString limit;
        double value;
        bool met;
    };

    ResultTable m_table;
    QJsonObject m_results;
    QList<Target> m_targets;
    QStringList m_notes;
};

#endif // BENCHREPORT_H
