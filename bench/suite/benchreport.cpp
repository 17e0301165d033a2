// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "benchreport.h"

#include <QtCore/QJsonArray>

// Collects what the benchmarks find and gives it out twice: toString() as the table with the notes
// below it, toJson() as figures, verdicts and notes. Table rows and targets are stored apart, so a
// caller adds a target first and puts the verdict it gets back into a row of its own. The cells of
// a row follow the order of the headings set here.
BenchReport::BenchReport()
    : m_table({QStringLiteral("figure"), QStringLiteral("raw"), QStringLiteral("baseline"), QStringLiteral("plugin"),
               QStringLiteral("plugin/raw"), QStringLiteral("plugin/baseline"), QStringLiteral("target"),
               QStringLiteral("met")})
{
}

void BenchReport::addSection(const QString &title)
{
    m_table.addSection(title);
}

void BenchReport::addRow(const QStringList &cells)
{
    m_table.addRow(cells);
}

void BenchReport::addLine(const QString &text)
{
    m_table.addLine(text);
}

void BenchReport::addNote(const QString &note)
{
    m_notes << note;
}

void BenchReport::addResult(const QString &key, const QJsonObject &figures)
{
    // A second result under the same key replaces the first.
    m_results.insert(key, figures);
}

bool BenchReport::addTarget(const QString &name, const QString &limit, double value, bool met)
{
    m_targets.append({name, limit, value, met});
    return met;
}

QString BenchReport::toString() const
{
    QString text = m_table.toString();
    if (!m_notes.isEmpty()) {
        text += QStringLiteral("\nNotes\n");
        // Wrapped for a terminal.
        for (const QString &note : m_notes) {
            QString line = QStringLiteral("-");
            for (const QString &word : note.split(QLatin1Char(' '))) {
                // The 1 is the space before the word: a line of 95 characters takes a word of 4
                // and reaches 100, but a word of 5 starts a new line. A word too long for any line
                // is kept whole and overruns.
                if (line.size() + 1 + word.size() > 100) {
                    text += line + QLatin1Char('\n');
                    // With the space added before the next word this indents by two, under the
                    // text that follows the dash.
                    line = QStringLiteral(" ");
                }
                line += QLatin1Char(' ') + word;
            }
            text += line + QLatin1Char('\n');
        }
    }
    return text;
}

QJsonObject BenchReport::toJson() const
{
    QJsonObject json = m_results;
    QJsonArray targets;
    for (const Target &t : m_targets) {
        targets.append(QJsonObject {{QStringLiteral("name"), t.name},
                                    {QStringLiteral("target"), t.limit},
                                    {QStringLiteral("value"), t.value},
                                    {QStringLiteral("met"), t.met}});
    }
    // These three keys go in after the benchmarks' results, so a result stored under one of the
    // same names would be replaced.
    json.insert(QStringLiteral("targets"), targets);
    json.insert(QStringLiteral("all_targets_met"), targetsMet());
    json.insert(QStringLiteral("notes"), QJsonArray::fromStringList(m_notes));
    return json;
}

bool BenchReport::targetsMet() const
{
    // With no targets recorded the answer is true.
    for (const Target &t : m_targets) {
        if (!t.met)
            return false;
    }
    return true;
}
