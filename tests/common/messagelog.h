// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef MESSAGELOG_H
#define MESSAGELOG_H

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

// Captures every Qt message while it lives, so that tests can compare exact
// texts and categories. Messages are still passed on to the previous handler.
class MessageLog
{
public:
    struct Entry {
        QtMsgType type;
        QString category;
        QString text;
    };

    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    QList<Entry> entries() const;
    // Texts of the messages of one type, and of one category unless empty.
    QStringList texts(QtMsgType type, const QString &category = QString()) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text);
    QtMessageHandler m_previous;
};

#endif // MESSAGELOG_H
