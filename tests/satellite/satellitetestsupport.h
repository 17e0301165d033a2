#ifndef SATELLITETESTSUPPORT_H
#define SATELLITETESTSUPPORT_H

#include <QtCore/QCoreApplication>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QTimer>
#include <QtCore/QVariantList>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtPositioning/QGeoSatelliteInfo>
#include <QtPositioning/QGeoSatelliteInfoSource>
#include <QtTest/QTest>

#include "wireshapes.h"

using Records = QList<Record>;

// What the source is to make of one record.
inline QGeoSatelliteInfo satellite(const Record &r)
{
    QGeoSatelliteInfo info;
    info.setSatelliteIdentifier(r.prn);
    info.setAttribute(QGeoSatelliteInfo::Elevation, qreal(r.elevation));
    info.setAttribute(QGeoSatelliteInfo::Azimuth, qreal(r.azimuth));
    info.setSignalStrength(r.snr);
    return info;
}

inline QList<QGeoSatelliteInfo> satellites(const Records &records)
{
    QList<QGeoSatelliteInfo> result;
    for (const Record &r : records)
        result.append(satellite(r));
    return result;
}

// The five values of a report in their D-Bus types: i, i, i, ai, a(iiii).
inline QVariantList report(int timestamp, int used, int visible, const QList<int> &usedPrn,
                           const Records &records)
{
    return {timestamp, used, visible, QVariant::fromValue(usedPrn), QVariant::fromValue(records)};
}

// The single request's timer, and the wait for the next report of running updates.
inline QTimer *requestTimer(QObject *source)
{
    return source->findChild<QTimer *>(QStringLiteral("requestTimer"), Qt::FindDirectChildrenOnly);
}

inline QTimer *updateTimer(QObject *source)
{
    return source->findChild<QTimer *>(QStringLiteral("updateTimer"), Qt::FindDirectChildrenOnly);
}

inline QString inViewWarning(int records, int visible)
{
    return QStringLiteral("QGeoSatelliteInfoSourceGeoclueMaster number of in view QGeoSatelliteInfos (%1) "
                          "does not match expected number of in view satellites (%2).")
        .arg(records)
        .arg(visible);
}

inline QString inUseWarning(int inUse, int used)
{
    return QStringLiteral("QGeoSatelliteInfoSourceGeoclueMaster number of in use QGeoSatelliteInfos (%1) "
                          "does not match expected number of in use satellites (%2).")
        .arg(inUse)
        .arg(used);
}

// Everything the source tells, in the order it tells it.
class SourceRecorder : public QObject
{
    Q_OBJECT
public:
    explicit SourceRecorder(QGeoSatelliteInfoSource *source)
    {
        connect(source, &QGeoSatelliteInfoSource::satellitesInViewUpdated, this,
                [this](const QList<QGeoSatelliteInfo> &list) {
                    events.append(QStringLiteral("view"));
                    inView.append(list);
                });
        connect(source, &QGeoSatelliteInfoSource::satellitesInUseUpdated, this,
                [this](const QList<QGeoSatelliteInfo> &list) {
                    events.append(QStringLiteral("use"));
                    inUse.append(list);
                });
        connect(source, &QGeoSatelliteInfoSource::requestTimeout, this,
                [this] { events.append(QStringLiteral("timeout")); });
        connect(source, QOverload<QGeoSatelliteInfoSource::Error>::of(&QGeoSatelliteInfoSource::error), this,
                [this](QGeoSatelliteInfoSource::Error error) {
                    events.append(QStringLiteral("error"));
                    errors.append(error);
                });
    }

    int count(const QString &event) const { return events.count(event); }

    QStringList events;
    QList<QList<QGeoSatelliteInfo>> inView;
    QList<QList<QGeoSatelliteInfo>> inUse;
    QList<QGeoSatelliteInfoSource::Error> errors;
};

// Sees a signal on this process's bus connection, independently of the
// source. Qt D-Bus hands one incoming message to all its receivers before it
// reads the next, so once this one has seen it and a later reply has come
// back, the source's share is posted too and only needs to be processed.
class BusSignalCatcher : public QObject
{
    Q_OBJECT
public:
    BusSignalCatcher(const QString &interface, const QString &member)
    {
        connected = QDBusConnection::sessionBus().connect(QString(), QString(), interface, member, this,
                                                          SLOT(caught(QDBusMessage)));
    }

    // Waits for the n-th message and lets the other receivers run.
    bool waitFor(int n, int timeoutMs = 5000)
    {
        const bool seen = QTest::qWaitFor([&] { return messages.size() >= n; }, timeoutMs);
        QDBusConnection::sessionBus().interface()->serviceOwner(QStringLiteral("org.freedesktop.DBus"));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return seen;
    }

    bool connected = false;
    QList<QDBusMessage> messages;

private Q_SLOTS:
    void caught(const QDBusMessage &message) { messages.append(message); }
};

#endif // SATELLITETESTSUPPORT_H
