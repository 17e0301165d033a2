// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef STANDINOBJECT_H
#define STANDINOBJECT_H

#include <QDBusVirtualObject>

class StandInService;

// Registered at "/" (with sub-paths) on one service's connection, so that
// every path and interface addressed to that name reaches the service.
class StandInObject : public QDBusVirtualObject
{
    Q_OBJECT
public:
    StandInObject(StandInService *service, const QString &serviceName, QObject *parent = nullptr);

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    StandInService *m_service;
    QString m_serviceName; // the message cannot tell which of our names it was sent to
};

#endif
