// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

// Which dialect each provider speaks, what its speed is in m/s, and which
// system a satellite's number belongs to. How its records are read:
// tst_satelliterecord.
#include "geocluedialect.h"

#include <QtTest/QtTest>

namespace {
const QString Hybris = QStringLiteral("org.freedesktop.Geoclue.Providers.Hybris");
const QString Gpsd3 = QStringLiteral("org.freedesktop.Geoclue.Providers.Gpsd3");
}

class tst_Dialect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void providers_data();
    void providers();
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

    // 2.0 knots in m/s, about 1.029. The leading 2.0 keeps the sum in floating point: 1852 / 3600
    // by itself is an integer division and gives 0.
    const double knots = 2.0 * 1852 / 3600;
    QTest::newRow("Jolla's Hybris") << Hybris << "Android GPS provider" << "hybris" << knots << true;
    QTest::newRow("the community's Hybris") << Hybris << "Hybris GPS provider" << "hybris-community" << 2.0 << true;
    // Without a description the Hybris service counts as the community's, so its speed is taken as
    // m/s and stays 2.0.
    QTest::newRow("Hybris, no description") << Hybris << "" << "hybris-community" << 2.0 << true;
    QTest::newRow("GPSd3") << Gpsd3 << "Gpsd3 provider" << "gpsd3" << 2.0 << false;
    QTest::newRow("MLS") << "org.freedesktop.Geoclue.Providers.Mlsdb" << "" << "mls" << knots << false;
    // The description is the one that selects "hybris" above, but under another service name it
    // must not count.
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
    // QCOMPARE compares doubles with a tolerance, so the conversion may round differently from the
    // table.
    QCOMPARE(found.metresPerSecond(2.0), metresPerSecond);
    QCOMPARE(found.answersSatelliteRequest, answersSatelliteRequest);
    // This expectation has no column but follows from the dialect's name. A further dialect that
    // leaves references unanswered needs this line changed too.
    QCOMPARE(found.answersReference, dialect != QLatin1String("hybris-community"));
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
    // The rows stand on both sides of each range's edges: 32 is still GPS and 33 is nothing, 200
    // is QZSS and 201 already BeiDou. BeiDou has two ranges, 201 to 263 and 401 to 463. Zero, a
    // negative number and the gaps between ranges give Undefined.
    const QList<QPair<int, S::SatelliteSystem>> rows {
        {0, S::Undefined},   {1, S::GPS},         {32, S::GPS},        {33, S::Undefined},
        {64, S::Undefined},  {65, S::GLONASS},    {96, S::GLONASS},    {97, S::Undefined},
        {192, S::Undefined}, {193, qzss},         {200, qzss},         {201, beidou},
        {263, beidou},       {264, S::Undefined}, {300, S::Undefined}, {301, galileo},
        {336, galileo},      {337, S::Undefined}, {400, S::Undefined}, {401, beidou},
        {463, beidou},       {464, S::Undefined}, {-5, S::Undefined},
    };
    // The number names its row, so a failure shows at once which one was misjudged.
    for (const auto &row : rows)
        QTest::addRow("%d", row.first) << row.first << int(row.second);
}

void tst_Dialect::systemsByNumber()
{
    QFETCH(int, number);
    QFETCH(int, system);

    QCOMPARE(int(GeoclueDialect::systemOf(number)), system);
}

QTEST_GUILESS_MAIN(tst_Dialect)
#include "tst_dialect.moc"
