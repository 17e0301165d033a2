#include "satelliterecord.h"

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

void setRecord(QGeoSatelliteInfo &satellite, qint32 prn, qint32 elevation, qint32 azimuth, qint32 signalToNoise)
{
    satellite.setSatelliteIdentifier(prn);
    satellite.setAttribute(QGeoSatelliteInfo::Elevation, qreal(elevation));
    satellite.setAttribute(QGeoSatelliteInfo::Azimuth, qreal(azimuth));
    satellite.setSignalStrength(signalToNoise);
}

const char RecordSignature[] = "(iiii)";
const char RecordsSignature[] = "a(iiii)";
const char NumbersSignature[] = "ai";

// Only the provider's shape is read. libdbus hands over a value of whatever
// type is there: a string read as an int32 gives its pointer's bits, a
// double its low half. An element of any other shape, a variant included,
// is passed over whole, so that what follows it reads in step.
bool isShape(const QDBusArgument &argument, QDBusArgument::ElementType type, const char *signature)
{
    if (argument.currentType() == type && argument.currentSignature() == QLatin1String(signature))
        return true;
    if (argument.currentType() != QDBusArgument::UnknownType)
        argument.asVariant();
    return false;
}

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

QDBusArgument &operator<<(QDBusArgument &argument, const QGeoSatelliteInfo &satellite)
{
    argument.beginStructure();
    argument << qint32(satellite.satelliteIdentifier());
    argument << qint32(satellite.attribute(QGeoSatelliteInfo::Elevation));
    argument << qint32(satellite.attribute(QGeoSatelliteInfo::Azimuth));
    argument << qint32(satellite.signalStrength());
    argument.endStructure();
    return argument;
}

// Must match the provider's record: PRN, elevation, azimuth, signal-to-noise.
const QDBusArgument &operator>>(const QDBusArgument &argument, QGeoSatelliteInfo &satellite)
{
    if (!isShape(argument, QDBusArgument::StructureType, RecordSignature)) {
        satellite = QGeoSatelliteInfo();
        return argument;
    }

    qint32 prn, elevation, azimuth, signalToNoise;
    argument.beginStructure();
    argument >> prn >> elevation >> azimuth >> signalToNoise;
    argument.endStructure();
    setRecord(satellite, prn, elevation, azimuth, signalToNoise);
    return argument;
}

// A D-Bus array holds elements of one type: either all are the provider's
// records, checked once for the whole array, or none is.
const QDBusArgument &operator>>(const QDBusArgument &argument, QList<QGeoSatelliteInfo> &satellites)
{
    satellites.clear();
    if (!isShape(argument, QDBusArgument::ArrayType, RecordsSignature))
        return argument;

    QList<QGeoSatelliteInfo> records = spareLists.take();
    int count = 0;
    argument.beginArray();
    while (!argument.atEnd()) {
        qint32 prn, elevation, azimuth, signalToNoise;
        argument.beginStructure();
        argument >> prn >> elevation >> azimuth >> signalToNoise;
        argument.endStructure();
        setRecord(count < records.size() ? records[count] : appendRecord(records), prn, elevation, azimuth,
                  signalToNoise);
        ++count;
    }
    argument.endArray();
    records.erase(records.begin() + count, records.end());
    satellites = std::move(records);
    spareLists.keep(satellites);
    return argument;
}

// Satellite numbers are int32s; an array of anything else holds none.
const QDBusArgument &operator>>(const QDBusArgument &argument, QList<qint32> &numbers)
{
    numbers.clear();
    if (!isShape(argument, QDBusArgument::ArrayType, NumbersSignature))
        return argument;
    argument.beginArray();
    while (!argument.atEnd()) {
        qint32 number;
        argument >> number;
        numbers.append(number);
    }
    argument.endArray();
    return argument;
}

void registerSatelliteMarshalling()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<QGeoSatelliteInfo>();
        qDBusRegisterMetaType<QList<QGeoSatelliteInfo>>();
        // QtDBus reads "ai" by itself, and aborts in libdbus on a provider's
        // array of anything else; the relay of "SatelliteChanged" uses this
        // reader instead. QtDBus keeps one registration per type for the
        // whole process, so from here on every QList<int> that QtDBus reads
        // or writes in the application, for any service, goes through code
        // of this plugin: an "ai" as before, an array of anything else
        // without ending the process. QtDBus cannot take a registration
        // back: were the plugin unloaded, the next QList<int> on the bus
        // would call code that is gone. Qt's loader keeps the plugins it has
        // loaded until the application ends. Asking for the signature first
        // makes sure QtDBus's own registration is not made after this one.
        QDBusMetaType::typeToSignature(GeoclueCompat::dbusMetaType<QList<qint32>>());
        qDBusRegisterMetaType<QList<qint32>>();
        // The relay looks parameter types up by the names the proxy's
        // signal is declared with.
        qRegisterMetaType<QList<qint32>>("QList<qint32>");
        return true;
    }();
    Q_UNUSED(registered);
}
