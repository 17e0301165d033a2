#ifndef STANDINCONTROL_H
#define STANDINCONTROL_H

#include <QDBusContext>
#include <QObject>
#include <QVariantList>

class StandInService;

// The control interface tests use to steer the stand-in. Lives on a
// connection of its own so that control calls never show up in the record.
class StandInControl : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "local.GeoclueStandIn")
public:
    static const QString service;

    explicit StandInControl(StandInService *standIn, QObject *parent = nullptr);
    ~StandInControl() override;

    bool publish(QString *error);

public slots:
    void Reset();
    QString Calls();
    void ClearCalls();
    void SetProvider(const QString &name, const QString &description, const QString &service,
                     const QString &path);
    void SetStartAnnouncements(bool emptyFirst, int delayMs);
    void Announce(const QString &clientPath, const QString &name, const QString &description,
                  const QString &service, const QString &path);
    void SetReply(const QString &member, const QString &mode, const QVariantList &values);
    void SetReplyDelay(const QString &member, int delayMs);
    void Emit(const QString &from, const QString &path, const QString &interface,
              const QString &member, const QVariantList &args);
    void AddService(const QString &name);
    void RemoveService(const QString &name);
    void Quit();

private:
    void check(bool done, const QString &error);

    StandInService *m_standIn;
    QString m_connectionName;
};

#endif
