#ifndef RAWSATELLITE_H
#define RAWSATELLITE_H

#include <QtCore/QList>
#include <QtCore/QMetaType>

QT_BEGIN_NAMESPACE
class QDBusArgument;
QT_END_NAMESPACE

// Geoclue's satellite record (iiii), read the plain way QtDBus documents.
struct RawSatellite
{
    qint32 prn = 0;
    qint32 elevation = 0;
    qint32 azimuth = 0;
    qint32 strength = 0;
};
Q_DECLARE_METATYPE(RawSatellite)
Q_DECLARE_METATYPE(QList<RawSatellite>)

QDBusArgument &operator<<(QDBusArgument &argument, const RawSatellite &satellite);
const QDBusArgument &operator>>(const QDBusArgument &argument, RawSatellite &satellite);

#endif // RAWSATELLITE_H
