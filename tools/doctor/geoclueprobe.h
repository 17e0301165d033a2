// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUEPROBE_H
#define GEOCLUEPROBE_H

#include "doctorreport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

struct ProviderFile;

// The bus, the master and its providers, asked directly on the session bus.
// It makes one master client and holds one reference on it from Create to
// release(), so the master neither keeps the client nor drops the provider
// it started for it while the doctor runs. A provider is only asked while it
// runs (no auto-start): a call that starts a provider outside a reference
// leaves it running, and a GPS powered, for nobody.
class GeoclueProbe : public QObject
{
    Q_OBJECT
public:
    struct Requirements
    {
        int level = 0;
        int resources = 0;
    };

    explicit GeoclueProbe(DoctorReport *report, QObject *parent = nullptr);
    ~GeoclueProbe() override;

    bool checkBus();
    bool checkMaster();
    // The .provider files and the provider the master names, waiting at
    // most waitMs for its announcement.
    void checkProviders(const Requirements &requirements, int waitMs);
    // Gives the master client's reference back; once.
    void release();

    static QString levelName(int level);
    static QString resourcesName(int resources);

private slots:
    void providerChanged(const QString &name, const QString &description, const QString &service,
                         const QString &path);

signals:
    void providerNamed();

private:
    struct Provider
    {
        QString name;
        QString description;
        QString service;
        QString path;
    };

    QDBusMessage call(const QString &service, const QString &path, const char *interface,
                      const char *member, const QVariantList &arguments = {}, bool autoStart = false,
                      int timeoutMs = 5000);
    bool hasOwner(const QString &service);
    bool isActivatable(const QString &service);
    QString providersFolder(QString *origin);
    QString masterEnvironment(const QString &variable, QString *executable);
    QJsonObject reportFile(const ProviderFile &file);
    bool startPositioning(const Requirements &requirements);
    void reportNamed(const Requirements &requirements, const QList<ProviderFile> &files);
    void reportNoneNamed(const Requirements &requirements, const QList<ProviderFile> &files);
    QString askStatus(const QString &service, const QString &path, int *status);

    DoctorReport *m_report;
    QDBusConnection m_bus;
    QString m_masterOwner;
    QString m_clientPath;
    bool m_referenced = false;
    Provider m_named;
};

#endif
