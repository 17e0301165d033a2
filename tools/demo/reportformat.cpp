// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "reportformat.h"

#include <QDateTime>
#include <QStringList>
#include <QtMath>

namespace {

// Turns positions and satellite lists into single lines of text. The small functions each format
// one quantity with its unit; position() and satellites() join them and leave out, or show as "?",
// what the source did not report. Nothing is kept between calls, so the doctor's FixWatch can use
// the same pieces in a layout of its own. The letter, the name and the list of satellite systems
// are three separate tables that have to change together.
const QString indent(10, QLatin1Char(' '));
const QChar degree(0x00b0);
const QChar plusMinus(0x00b1);

// Rounds to whole degrees: 62.6 gives "63°". An attribute that the satellite lacks gives "?", so
// that it is not taken for 0°.
QString angle(const QGeoSatelliteInfo &satellite, QGeoSatelliteInfo::Attribute which)
{
    if (!satellite.hasAttribute(which))
        return QStringLiteral("?");
    return QString::number(qRound(satellite.attribute(which))) + degree;
}

QString satellite(const QGeoSatelliteInfo &info, bool used)
{
    // Qt reports -1 for a strength that was not set; 0 is a real value and is printed.
    const int snr = info.signalStrength();
    // Each arg() call fills the lowest placeholders still open: the first takes %1 and %2, the
    // number %3, the last %4 to %6. Changing the order of the calls would move the fields.
    return QStringLiteral("%1%2%3 %4/%5 %6")
        .arg(used ? QStringLiteral("*") : QString(),
             ReportFormat::systemLetter(info.satelliteSystem()))
        .arg(info.satelliteIdentifier())
        .arg(angle(info, QGeoSatelliteInfo::Elevation), angle(info, QGeoSatelliteInfo::Azimuth),
             snr < 0 ? QStringLiteral("?") : QString::number(snr));
}

// Compares identifier and system only. The number alone is not enough, as GPS 5 and Galileo 5 are
// two satellites; comparing whole objects would fail when the two lists carry different signal
// strengths or angles for the same one.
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

// The last line is built from systems(), so it explains just the letters in that list: with Qt 5
// it reads "Systems: G GPS, R GLONASS, ? other."
QStringList ReportFormat::legend()
{
    QStringList letters;
    const QList<QGeoSatelliteInfo::SatelliteSystem> known = systems();
    for (QGeoSatelliteInfo::SatelliteSystem system : known)
        letters << systemLetter(system) + QLatin1Char(' ') + systemName(system);
    return {
        QStringLiteral("Positions: local time, latitude, longitude, altitude, horizontal "
                       "accuracy, speed, heading."),
        QStringLiteral("Satellites: how many in use of those in view, then each in view: "
                       "system and PRN (* in use), elevation/azimuth, signal strength (dB)."),
        QStringLiteral("Systems: ") + letters.join(QStringLiteral(", ")) + QLatin1Char('.'),
    };
}

QString ReportFormat::systemLetter(QGeoSatelliteInfo::SatelliteSystem system)
{
    // The enumerators inside the #if exist from Qt 6 on; without the guard a Qt 5 build would
    // fail.
    switch (system) {
    case QGeoSatelliteInfo::GPS:
        return QStringLiteral("G");
    case QGeoSatelliteInfo::GLONASS:
        return QStringLiteral("R");
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    case QGeoSatelliteInfo::GALILEO:
        return QStringLiteral("E");
    case QGeoSatelliteInfo::BEIDOU:
        return QStringLiteral("C");
    case QGeoSatelliteInfo::QZSS:
        return QStringLiteral("J");
#endif
    default:
        return QStringLiteral("?");
    }
}

// FixWatch::reportSatellites() also uses these names as JSON keys, so each listed system needs a
// name of its own, and changing one changes the doctor's --json output.
QString ReportFormat::systemName(QGeoSatelliteInfo::SatelliteSystem system)
{
    switch (system) {
    case QGeoSatelliteInfo::GPS:
        return QStringLiteral("GPS");
    case QGeoSatelliteInfo::GLONASS:
        return QStringLiteral("GLONASS");
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    case QGeoSatelliteInfo::GALILEO:
        return QStringLiteral("Galileo");
    case QGeoSatelliteInfo::BEIDOU:
        return QStringLiteral("BeiDou");
    case QGeoSatelliteInfo::QZSS:
        return QStringLiteral("QZSS");
#endif
    default:
        return QStringLiteral("other");
    }
}

// FixWatch counts satellites by walking this list, so a system missing from it would be left out
// of the doctor's breakdown.
QList<QGeoSatelliteInfo::SatelliteSystem> ReportFormat::systems()
{
    return {
        QGeoSatelliteInfo::GPS,
        QGeoSatelliteInfo::GLONASS,
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        QGeoSatelliteInfo::GALILEO,
        QGeoSatelliteInfo::BEIDOU,
        QGeoSatelliteInfo::QZSS,
#endif
        QGeoSatelliteInfo::Undefined,
    };
}

QString ReportFormat::time(const QDateTime &timestamp)
{
    // The placeholder is as wide as a real time, which keeps the columns in line.
    return timestamp.isValid() ? timestamp.toLocalTime().toString(QStringLiteral("HH:mm:ss"))
                               : QStringLiteral("--:--:--");
}

QString ReportFormat::coordinate(const QGeoCoordinate &coordinate)
{
    const double latitude = coordinate.latitude();
    const double longitude = coordinate.longitude();
    // The sign becomes a letter, and 0 counts as N and E. The widths fit the longest values, two
    // digits before the point for latitude and three for longitude: -33.8688, 151.2093 gives
    // "33.868800 S  151.209300 E", and shorter numbers are padded on the left.
    return QStringLiteral("%1 %2  %3 %4")
        .arg(qAbs(latitude), 9, 'f', 6)
        .arg(latitude < 0 ? 'S' : 'N')
        .arg(qAbs(longitude), 10, 'f', 6)
        .arg(longitude < 0 ? 'W' : 'E');
}

QString ReportFormat::metres(double metres)
{
    return QStringLiteral("%1 m").arg(metres, 0, 'f', 1);
}

QString ReportFormat::accuracy(double metres)
{
    // The qualified name is needed: the parameter metres hides the function of that name.
    return plusMinus + ReportFormat::metres(metres);
}

QString ReportFormat::speed(double metresPerSecond)
{
    return QStringLiteral("%1 m/s").arg(metresPerSecond, 0, 'f', 1);
}

QString ReportFormat::heading(double degrees)
{
    // Rounding comes before the remainder, so 359.6 becomes 360 and then "0°", never "360°". The
    // remainder keeps a minus sign, so degrees must not be negative.
    return QString::number(qRound(degrees) % 360) + degree;
}

QString ReportFormat::position(const QGeoPositionInfo &info)
{
    const QGeoCoordinate coordinate = info.coordinate();
    QStringList parts{time(info.timestamp()), ReportFormat::coordinate(coordinate)};
    // A coordinate without altitude holds NaN there, not 0, so a fix at sea level still shows its
    // altitude.
    if (!qIsNaN(coordinate.altitude()))
        parts << QStringLiteral("alt ") + metres(coordinate.altitude());
    if (info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy))
        parts << accuracy(info.attribute(QGeoPositionInfo::HorizontalAccuracy));
    if (info.hasAttribute(QGeoPositionInfo::GroundSpeed))
        parts << speed(info.attribute(QGeoPositionInfo::GroundSpeed));
    if (info.hasAttribute(QGeoPositionInfo::Direction))
        parts << QStringLiteral("heading ") + heading(info.attribute(QGeoPositionInfo::Direction));
    // Two spaces part the fields, since single ones occur inside them, as in "alt 35.8 m".
    return parts.join(QStringLiteral("  "));
}

QString ReportFormat::satellites(const QList<QGeoSatelliteInfo> &inView,
                                 const QList<QGeoSatelliteInfo> &inUse)
{
    if (inView.isEmpty())
        return indent + QStringLiteral("satellites: none in view");
    // The counts are the sizes of the lists as given. A satellite in use that is not in view
    // raises the first number but gets no entry below.
    QStringList parts{QStringLiteral("satellites %1 of %2 in use:").arg(inUse.size()).arg(inView.size())};
    for (const QGeoSatelliteInfo &info : inView)
        parts << satellite(info, contains(inUse, info));
    // The indent of 10 is the 8 characters of a time and the two spaces after it, so this line
    // starts under the coordinate of a position line.
    return indent + parts.join(QStringLiteral("  "));
}
