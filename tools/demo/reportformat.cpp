#include "reportformat.h"

#include <QDateTime>
#include <QStringList>
#include <QtMath>

namespace {

const QString indent(10, QLatin1Char(' '));
const QChar degree(0x00b0);
const QChar plusMinus(0x00b1);

QString angle(const QGeoSatelliteInfo &satellite, QGeoSatelliteInfo::Attribute which)
{
    if (!satellite.hasAttribute(which))
        return QStringLiteral("?");
    return QString::number(qRound(satellite.attribute(which))) + degree;
}

QString satellite(const QGeoSatelliteInfo &info, bool used)
{
    const int snr = info.signalStrength();
    return QStringLiteral("%1%2 %3/%4 %5")
        .arg(used ? QStringLiteral("*") : QString())
        .arg(info.satelliteIdentifier())
        .arg(angle(info, QGeoSatelliteInfo::Elevation), angle(info, QGeoSatelliteInfo::Azimuth),
             snr < 0 ? QStringLiteral("?") : QString::number(snr));
}

bool contains(const QList<QGeoSatelliteInfo> &list, const QGeoSatelliteInfo &satellite)
{
    for (const QGeoSatelliteInfo &other : list) {
        if (other.satelliteIdentifier() == satellite.satelliteIdentifier()
            && other.satelliteSystem() == satellite.satelliteSystem())
            return true;
    }
    return false;
}

} // namespace

QStringList ReportFormat::legend()
{
    return {
        QStringLiteral("Positions: local time, latitude, longitude, altitude, horizontal "
                       "accuracy, speed, heading."),
        QStringLiteral("Satellites: how many in use of those in view, then each in view: "
                       "PRN (* in use), elevation/azimuth, signal strength (dB)."),
    };
}

QString ReportFormat::position(const QGeoPositionInfo &info)
{
    const QGeoCoordinate coordinate = info.coordinate();
    const double latitude = coordinate.latitude();
    const double longitude = coordinate.longitude();
    QStringList parts;
    parts << (info.timestamp().isValid()
                  ? info.timestamp().toLocalTime().toString(QStringLiteral("HH:mm:ss"))
                  : QStringLiteral("--:--:--"));
    parts << QStringLiteral("%1 %2").arg(qAbs(latitude), 9, 'f', 6).arg(latitude < 0 ? 'S' : 'N');
    parts << QStringLiteral("%1 %2").arg(qAbs(longitude), 10, 'f', 6).arg(longitude < 0 ? 'W' : 'E');
    if (!qIsNaN(coordinate.altitude()))
        parts << QStringLiteral("alt %1 m").arg(coordinate.altitude(), 0, 'f', 1);
    if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
        parts << plusMinus + QStringLiteral("%1 m").arg(info.attribute(QGeoPositionInfo::HorizontalAccuracy), 0, 'f', 1);
    if (info.hasAttribute(QGeoPositionInfo::GroundSpeed))
        parts << QStringLiteral("%1 m/s").arg(info.attribute(QGeoPositionInfo::GroundSpeed), 0, 'f', 1);
    if (info.hasAttribute(QGeoPositionInfo::Direction))
        parts << QStringLiteral("heading %1").arg(qRound(info.attribute(QGeoPositionInfo::Direction)) % 360) + degree;
    return parts.join(QStringLiteral("  "));
}

QString ReportFormat::satellites(const QList<QGeoSatelliteInfo> &inView,
                                 const QList<QGeoSatelliteInfo> &inUse)
{
    if (inView.isEmpty())
        return indent + QStringLiteral("satellites: none in view");
    QStringList parts{QStringLiteral("satellites %1 of %2 in use:").arg(inUse.size()).arg(inView.size())};
    for (const QGeoSatelliteInfo &info : inView)
        parts << satellite(info, contains(inUse, info));
    return indent + parts.join(QStringLiteral("  "));
}
