// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geocluesatellitelist.h"

#include "dbusfield.h"
#include "geocluesatelliterecord.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMetaType>

namespace {

// Each record is read into its place in the list: a QGeoSatelliteInfo copied
// is a private of its own, so a record is built once and never copied.
// Appending an empty one costs less than appending a filled one.
QGeoSatelliteInfo &appendRecord(QList<QGeoSatelliteInfo> &satellites)
{
    static const QGeoSatelliteInfo empty;
    satellites.append(empty);
    return satellites.last();
}

const char RecordsSignature[] = "a(iiii)";

// Lists of the provider's shape read before, kept for their records: a
// record read into an earlier one's place reuses its private and attribute
// table instead of allocating both anew. A list is taken back only once
// nothing else holds it, so that no one sees its records change; the last
// two are kept, since a source still holds the latest while the next is
// read. Lists longer than any sky are not kept.
class SpareLists
{
public:
    QList<QGeoSatelliteInfo> take()
    {
        for (QList<QGeoSatelliteInfo> &list : m_lists) {
            if (!list.isEmpty() && list.isDetached())
                return std::move(list);
        }
        return QList<QGeoSatelliteInfo>();
    }

    void keep(const QList<QGeoSatelliteInfo> &list)
    {
        if (list.size() > MaxKept)
            return;
        m_lists[m_next] = list;
        m_next = 1 - m_next;
    }

private:
    static const int MaxKept = 256;  // records

    QList<QGeoSatelliteInfo> m_lists[2];
    int m_next = 0;
};

// QtDBus reads a list on the thread of the object it is for.
thread_local SpareLists spareLists;

} // namespace

void GeoclueSatelliteList::registerMetaType()
{
    static const bool registered = [] {
        // The list's signature is made of its record's.
        GeoclueSatelliteRecord::registerMetaType();
        qDBusRegisterMetaType<GeoclueSatelliteList>();
        return true;
    }();
    Q_UNUSED(registered);
}

QDBusArgument &operator<<(QDBusArgument &argument, const GeoclueSatelliteList &list)
{
    argument.beginArray(GeoclueCompat::dbusMetaType<GeoclueSatelliteRecord>());
    for (const QGeoSatelliteInfo &satellite : list.satellites())
        argument << GeoclueSatelliteRecord(satellite);
    argument.endArray();
    return argument;
}

// A D-Bus array holds elements of one type: either all are the provider's
// records, checked once for the whole array, or none is.
GeoclueSatelliteList GeoclueSatelliteList::read(const QDBusArgument &argument, GeoclueDialect::RecordOrder order)
{
    if (!isShape(argument, QDBusArgument::ArrayType, RecordsSignature))
        return GeoclueSatelliteList();

    QList<QGeoSatelliteInfo> records = spareLists.take();
    int count = 0;
    argument.beginArray();
    while (!argument.atEnd()) {
        GeoclueSatelliteRecord::read(argument, count < records.size() ? records[count] : appendRecord(records),
                                     order);
        ++count;
    }
    argument.endArray();
    records.erase(records.begin() + count, records.end());
    GeoclueSatelliteList list(std::move(records));
    spareLists.keep(list.satellites());
    return list;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, GeoclueSatelliteList &list)
{
    list = GeoclueSatelliteList::read(argument, GeoclueDialect::RecordOrder::ElevationAzimuth);
    return argument;
}
