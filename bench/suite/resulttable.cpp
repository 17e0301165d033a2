// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "resulttable.h"

// Collects rows and lays them out only in toString(), when the widest cell of each column is
// known. Titles and notes are rows without cells: they are printed as they stand and do not widen
// a column.
ResultTable::ResultTable(const QStringList &header)
    : m_header(header)
{
}

void ResultTable::addSection(const QString &title)
{
    // Neither cells nor text: prints as a blank line above the title.
    m_rows.append({QStringList(), QString()});
    m_rows.append({QStringList(), title});
}

void ResultTable::addRow(const QStringList &cells)
{
    m_rows.append({cells, QString()});
}

void ResultTable::addLine(const QString &text)
{
    m_rows.append({QStringList(), QStringLiteral("    ") + text});
}

QString ResultTable::toString() const
{
    QVector<int> widths(m_header.size(), 0);
    auto measure = [&widths](const QStringList &cells) {
        // Cells beyond the header's columns are neither measured here nor printed by format().
        for (int i = 0; i < cells.size() && i < widths.size(); ++i)
            widths[i] = qMax(widths[i], cells.at(i).size());
    };
    measure(m_header);
    for (const Row &row : m_rows)
        measure(row.cells);

    auto format = [&widths](const QStringList &cells) {
        QString line;
        for (int i = 0; i < widths.size(); ++i) {
            const QString cell = i < cells.size() ? cells.at(i) : QString();
            // The first column reads left to right, figures line up on the right.
            line += i == 0 ? cell.leftJustified(widths[i]) : cell.rightJustified(widths[i]);
            if (i + 1 < widths.size())
                line += QStringLiteral("  ");
        }
        // Short rows are padded with empty cells, which would leave blanks at the end of the line.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        return line;
    };

    QString text = format(m_header) + QLatin1Char('\n');
    int total = 0;
    for (int w : widths)
        total += w + 2;
    // The last column has no gap after it, so one is taken back: widths 5 and 3 add up to 12, and
    // the rule is 10 long.
    text += QString(total - 2, QLatin1Char('-')) + QLatin1Char('\n');
    for (const Row &row : m_rows)
        text += (row.cells.isEmpty() ? row.line : format(row.cells)) + QLatin1Char('\n');
    return text;
}
