#ifndef SATELLITERECORD_H
#define SATELLITERECORD_H

#include "qtpositioningcompat.h"

#include <QtCore/QList>
#include <QtPositioning/QGeoSatelliteInfo>

QT_BEGIN_NAMESPACE
class QDBusArgument;
QT_END_NAMESPACE

// Geoclue's satellite record, (iiii) on the wire, is read straight into a
// QGeoSatelliteInfo; a satellite list, a(iiii), into a QList of them. Both
// are meta types (qtpositioningcompat.h).

QDBusArgument &operator<<(QDBusArgument &argument, const QGeoSatelliteInfo &satellite);
const QDBusArgument &operator>>(const QDBusArgument &argument, QGeoSatelliteInfo &satellite);
const QDBusArgument &operator>>(const QDBusArgument &argument, QList<QGeoSatelliteInfo> &satellites);
// Used satellite numbers, ai.
const QDBusArgument &operator>>(const QDBusArgument &argument, QList<qint32> &numbers);

// The readers take whatever shape arrives without aborting, and read only
// int32s as numbers: a record other than (iiii), or an array other than
// a(iiii) or ai, variants included, is passed over and reads as nothing.

// Makes satellite records and lists known to QtDBus, so that proxies can relay
// "SatelliteChanged" and typed "GetSatellite" replies can be read. Cheap to
// call again.
void registerSatelliteMarshalling();

#endif // SATELLITERECORD_H
