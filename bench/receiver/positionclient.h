#ifndef POSITIONCLIENT_H
#define POSITIONCLIENT_H

#include <QtCore/QObject>

QT_BEGIN_NAMESPACE
class QGeoPositionInfo;
QT_END_NAMESPACE

class ReportLog;

// An application's slot on positionUpdated: reads back the sequence number
// and send time the emitter put in latitude and altitude.
class PositionClient : public QObject
{
    Q_OBJECT

public:
    explicit PositionClient(ReportLog *log, QObject *parent = nullptr);

public Q_SLOTS:
    void onPositionUpdated(const QGeoPositionInfo &info);

private:
    ReportLog *m_log;
};

#endif // POSITIONCLIENT_H
