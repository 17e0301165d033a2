// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef PROVIDERSTATE_H
#define PROVIDERSTATE_H

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

class QTimer;

// What each Geoclue name of the stand-in knows as a provider process would:
// who holds references on which of its objects, and whether it has its first
// fix yet. A GPS provider has none for a while after it is first referenced;
// a name whose owner went away starts from nothing when it comes back.
class ProviderState : public QObject
{
    Q_OBJECT
public:
    explicit ProviderState(QObject *parent = nullptr);
    ~ProviderState() override;

    // Counted from a name's first AddReference; 0: a fix from the start
    // (the default), negative: never one.
    void setFirstFixDelay(int delayMs);

    void addReference(const QString &service, const QString &path, const QString &sender);
    // A sender without a reference on that object has nothing to drop, as
    // with a real provider that was started again.
    void removeReference(const QString &service, const QString &path, const QString &sender);

    // Count by sender, on one object or (path empty) on every object of the name.
    QMap<QString, int> references(const QString &service, const QString &path) const;
    // (service, path) of every object that holds at least one reference.
    QVector<QPair<QString, QString>> referenced() const;

    bool hasFix(const QString &service) const;
    // Advances a second with every report, whatever the period, as a GPS's fixes do.
    int nextTimestamp(const QString &service);

    // The name's owner is gone: a new one starts from nothing.
    void forget(const QString &service);
    // Everything forgotten and the delay back to its default.
    void reset();

signals:
    // The first fix came, timed from the first AddReference on path.
    void firstFix(const QString &service, const QString &path);

private:
    enum class Fix { NotStarted, Acquiring, Fixed };
    struct Provider
    {
        QHash<QString, QHash<QString, int>> references; // by path, then sender
        Fix fix = Fix::NotStarted;
        QTimer *fixTimer = nullptr;
        int lastTimestamp = 0;
    };

    void startFixClock(const QString &service, const QString &path, Provider *provider);
    void drop(Provider *provider);

    QHash<QString, Provider> m_providers; // by service name
    int m_firstFixDelayMs = 0;
};

#endif
