#ifndef STANDIN_H
#define STANDIN_H

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

class QDBusMessage;
class QProcess;

// One call the stand-in received, as its record shows it.
struct StandInCall
{
    QString service; // the well-known name it was addressed to
    QString path;
    QString interface;
    QString member;
    QString sender; // unique name of the caller
    QString signature;
    QJsonArray args;
};

// Runs the geoclue-standin program (found through GEOCLUE_STANDIN) for a test
// and steers it over its control interface on the session bus. The control
// wrappers block, return false on failure and say why with qWarning.
class StandIn : public QObject
{
    Q_OBJECT
public:
    static inline const QString masterService = QStringLiteral("org.freedesktop.Geoclue.Master");
    static inline const QString masterPath = QStringLiteral("/org/freedesktop/Geoclue/Master");
    static inline const QString providerService =
        QStringLiteral("org.freedesktop.Geoclue.Providers.StandIn");
    static inline const QString providerPath =
        QStringLiteral("/org/freedesktop/Geoclue/Providers/StandIn");
    static inline const QString controlService = QStringLiteral("local.GeoclueStandIn");
    static inline const QString controlInterface = QStringLiteral("local.GeoclueStandIn");
    static QString clientPath(int n);

    explicit StandIn(QObject *parent = nullptr);
    ~StandIn() override;

    bool start();
    void stop();

    bool reset();
    bool clearCalls();
    QVector<StandInCall> calls();
    bool setProvider(const QString &name, const QString &description, const QString &service,
                     const QString &path);
    bool setStartAnnouncements(bool emptyFirst, int delayMs);
    bool announce(const QString &clientPath, const QString &name, const QString &description,
                  const QString &service, const QString &path);
    // Each value keeps its own D-Bus type; a type registered with
    // qDBusRegisterMetaType gives any shape.
    bool setReply(const QString &member, const QVariantList &values);
    bool setReplyError(const QString &member, const QString &errorName, const QString &message);
    bool setReplyNone(const QString &member);
    bool setReplyDefault(const QString &member);
    // Answers calls of that member (as set by the above) delayMs later; 0: at once.
    bool setReplyDelay(const QString &member, int delayMs);
    bool emitSignal(const QString &from, const QString &path, const QString &interface,
                    const QString &member, const QVariantList &args);
    bool addService(const QString &name);
    bool removeService(const QString &name);

    QVector<StandInCall> callsTo(const QString &member);
    bool waitForCall(const QString &member, int count = 1, int timeoutMs = 5000);
    static QStringList members(const QVector<StandInCall> &calls);

    // The "av" argument the control methods take, for raw control calls.
    static QVariant toVariantArray(const QVariantList &values);

private:
    bool control(const QString &method, const QVariantList &args, QDBusMessage *reply = nullptr,
                 int timeoutMs = -1);
    bool waitForReady();
    static void enableSessionBusDelivery();

    QProcess *m_process = nullptr;
};

#endif
