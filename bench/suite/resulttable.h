// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef RESULTTABLE_H
#define RESULTTABLE_H

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

// A plain-text table for people: rows of cells under a header, with
// section titles and notes as lines of their own.
class ResultTable
{
public:
    explicit ResultTable(const QStringList &header);

    void addSection(const QString &title);
    void addRow(const QStringList &cells);
    void addLine(const QString &text);
    QString toString() const;

private:
    struct Row
    {
        QStringList cells;  // empty for a line of its own
        QString line;
    };

    QStringList m_header;
    QVector<Row> m_rows;
};

#endif // RESULTTABLE_H
