#ifndef QGEOCLUEMASTER_H
#define QGEOCLUEMASTER_H

#include <QtCore/QObject>

class OrgFreedesktopGeoclueMasterInterface;
class OrgFreedesktopGeoclueInterface;
class OrgFreedesktopGeoclueMasterClientInterface;

// A source's handle on the Geoclue master: one master client at a time, with
// its requirements, and the relay of the provider the master picks for it.
class QGeoclueMaster : public QObject
{
    Q_OBJECT

public:
    explicit QGeoclueMaster(QObject *parent = nullptr);
    ~QGeoclueMaster() override;

    bool hasClient() const;
    bool openClient(int accuracyLevel, int allowedResources);
    void closeClient();

Q_SIGNALS:
    void positionProviderChanged(const QString &name, const QString &description,
                                 const QString &service, const QString &path);

private:
    OrgFreedesktopGeoclueMasterInterface *masterInterface = nullptr;
    OrgFreedesktopGeoclueInterface *clientBaseInterface = nullptr;
    OrgFreedesktopGeoclueMasterClientInterface *clientInterface = nullptr;
};

#endif // QGEOCLUEMASTER_H
