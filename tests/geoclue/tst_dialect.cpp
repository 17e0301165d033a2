// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

// Which dialect each provider speaks, and what a record and a speed of
// each dialect are made into.
#include "geocluedialect.h"

#include <QtTest/QtTest>

namespace {
const QString Hybris = QStringLiteral("org.freedesktop.Geoclue.Providers.Hybris");
const QString Gpsd3 = QStringLiteral("org.freedesktop.Geoclue.Providers.Gpsd3");

QGeoSatelliteInfo record(int number, int elevation, int azimuth)
{
    QGeoSatelliteInfo satellite;
    satellite.setSatelliteIdentifier(number);
    satellite.setAttribute(QGeoSatelliteInfo::Elevation, elevation);
    satellite.setAttribute(QGeoSatelliteInfo::Azimuth, azimuth);
    satellite.setSignalStrength(30);
    return satellite;
}

// -1000 for an angle that is not set.
double angle(const QGeoSatelliteInfo &satellite, QGeoSatelliteInfo::Attribute attribute)
{
    return satellite.hasAttribute(attribute) ? satellite.attribute(attribute) : -1000;
}
}

class tst_Dialect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void providers_data();
    void providers();
    void recordsMadeTrue_data();
    void recordsMadeTrue();
    void systemsByNumber_data();
    void systemsByNumber();
};

void tst_Dialect::providers_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("dialect");
    QTest::addColumn<double>("metresPerSecond"); // of a report's 2.0
    QTest::addColumn<bool>("answersSatelliteRequest");

    const double knots = 2.0 * 1852 / 3600;
    QTest::newRow("Jolla's Hybris") << Hybris << "Android GPS provider" << "hybris" << knots << true;
    QTest::newRow("the community's Hybris") << Hybris << "Hybris GPS provider" << "hybris-community" << 2.0 << true;
    QTest::newRow("Hybris, no description") << Hybris << "" << "hybris-community" << 2.0 << true;
    QTest::newRow("GPSd3") << Gpsd3 << "Gpsd3 provider" << "gpsd3" << 2.0 << false;
    QTest::newRow("MLS") << "org.freedesktop.Geoclue.Providers.Mlsdb" << "" << "mls" << knots << false;
    QTest::newRow("unknown") << "org.freedesktop.Geoclue.Providers.StandIn" << "Android GPS provider"
                             << "documented" << knots << true;
    QTest::newRow("none named") << "" << "" << "documented" << knots << true;
}

void tst_Dialect::providers()
{
    QFETCH(QString, service);
    QFETCH(QString, description);
    QFETCH(QString, dialect);
    QFETCH(double, metresPerSecond);
    QFETCH(bool, answersSatelliteRequest);

    const GeoclueDialect found = GeoclueDialect::of(service, description);
    QCOMPARE(QString::fromLatin1(found.name), dialect);
    QCOMPARE(found.metresPerSecond(2.0), metresPerSecond);
    QCOMPARE(found.answersSatelliteRequest, answersSatelliteRequest);
    QCOMPARE(found.answersReference, dialect != QLatin1String("hybris-community"));
}

void tst_Dialect::recordsMadeTrue_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<int>("second");  // the record's second value
    QTest::addColumn<int>("third");   // and its third
    QTest::addColumn<double>("elevation");
    QTest::addColumn<double>("azimuth");

    const QString documented = QStringLiteral("org.example.Other");
    QTest::newRow("documented") << documented << 45 << 120 << 45.0 << 120.0;
    QTest::newRow("azimuth first") << Gpsd3 << 120 << 45 << 45.0 << 120.0;
    QTest::newRow("below the horizon") << Gpsd3 << 300 << -5 << -5.0 << 300.0;
    QTest::newRow("the limits") << documented << -90 << 360 << -90.0 << 360.0;
    QTest::newRow("mirrored read as documented") << documented << 120 << 45 << -1000.0 << 45.0;
    QTest::newRow("elevation beyond the zenith") << documented << 91 << 0 << -1000.0 << 0.0;
    QTest::newRow("negative azimuth") << Gpsd3 << -1 << 10 << 10.0 << -1000.0;
    QTest::newRow("azimuth beyond a turn") << documented << 10 << 361 << 10.0 << -1000.0;
}

void tst_Dialect::recordsMadeTrue()
{
    QFETCH(QString, service);
    QFETCH(int, second);
    QFETCH(int, third);
    QFETCH(double, elevation);
    QFETCH(double, azimuth);

    QGeoSatelliteInfo satellite = record(12, second, third);
    GeoclueDialect::of(service, QString()).correct(satellite);
    QCOMPARE(angle(satellite, QGeoSatelliteInfo::Elevation), elevation);
    QCOMPARE(angle(satellite, QGeoSatelliteInfo::Azimuth), azimuth);
    QCOMPARE(satellite.satelliteIdentifier(), 12);
    QCOMPARE(satellite.satelliteSystem(), QGeoSatelliteInfo::GPS);
    QCOMPARE(satellite.signalStrength(), 30);
}

void tst_Dialect::systemsByNumber_data()
{
    QTest::addColumn<int>("number");
    // As an int: Qt 5 does not make the enum a meta type.
    QTest::addColumn<int>("system");

    using S = QGeoSatelliteInfo;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const S::SatelliteSystem qzss = S::QZSS;
    const S::SatelliteSystem beidou = S::BEIDOU;
    const S::SatelliteSystem galileo = S::GALILEO;
#else
    // Qt 5 knows GPS and GLONASS only.
    const S::SatelliteSystem qzss = S::Undefined;
    const S::SatelliteSystem beidou = S::Undefined;
    const S::SatelliteSystem galileo = S::Undefined;
#endif
    const QList<QPair<int, S::SatelliteSystem>> rows {
        {0, S::Undefined},   {1, S::GPS},         {32, S::GPS},        {33, S::Undefined},
        {64, S::Undefined},  {65, S::GLONASS},    {96, S::GLONASS},    {97, S::Undefined},
        {192, S::Undefined}, {193, qzss},         {200, qzss},         {201, beidou},
        {263, beidou},       {264, S::Undefined}, {300, S::Undefined}, {301, galileo},
        {336, galileo},      {337, S::Undefined}, {400, S::Undefined}, {401, beidou},
        {463, beidou},       {464, S::Undefined}, {-5, S::Undefined},
    };
    for (const auto &row : rows)
        QTest::addRow("%d", row.first) << row.first << int(row.second);
}

void tst_Dialect::systemsByNumber()
{
    QFETCH(int, number);
    QFETCH(int, system);

    QCOMPARE(int(GeoclueDialect::systemOf(number)), system);
    // The identifier stays the number the provider sent.
    QGeoSatelliteInfo satellite = record(number, 10, 10);
    GeoclueDialect::of(QString(), QString()).correct(satellite);
    QCOMPARE(satellite.satelliteIdentifier(), number);
    QCOMPARE(int(satellite.satelliteSystem()), system);
}

QTEST_GUILESS_MAIN(tst_Dialect)
#include "tst_dialect.moc"
