// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "satellitemodel.h"
#include "skyview.h"
#include "standin.h"
#include "wireshapes.h"

#include <QtCore/QProcess>
#include <QtCore/QtMath>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickItemGrabResult>
#include <QtQuick/QQuickView>
#include <QtTest/QtTest>

namespace {


// The scenario: PRN 1 at the zenith and PRN 2 on the eastern horizon in use,
// PRN 3 half-way up in the south only in view; each of its own strength, in
// another order than the PRNs'.
const WireSatellite zenith {1, 90, 0, 45};
const WireSatellite eastHorizon {2, 0, 90, 15};
const WireSatellite southHalfway {3, 45, 180, 30};

// Pixels of one colour as rendered, antialiasing aside.
bool near(QRgb pixel, const QColor &colour, int tolerance = 40)
{
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance
        && qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

QString describe(QRgb pixel)
{
    return QColor(pixel).name();
}

// The text of every Text item below the item, delegates included.
QStringList texts(const QQuickItem *item)
{
    QStringList found;
    const QList<QQuickItem *> children = item->childItems();
    for (const QQuickItem *child : children) {
        const QVariant text = child->property("text");
        if (text.isValid())
            found << text.toString();
        found << texts(child);
    }
    return found;
}

} // namespace

// The sky view, as an application sees it, from what the stand-in reports:
// its picture checked where the geometry says each satellite stands.
class tst_View : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void drawsTheSatellitesWhereTheyStand();
    void marksEachSatellitesSystem();
    void snapshotSaysWhatDidNotArrive_data();
    void snapshotSaysWhatDidNotArrive();

private:
    QColor signalColour(SkyView &view, int snr);
    bool sendSatellites(const QList<int> &inUse, const QList<WireSatellite> &inView);

    StandIn standIn;
};

void tst_View::initTestCase()
{
    QCoreApplication::addLibraryPath(QStringLiteral(GEOCLUE_PLUGIN_DIR));
    // Qt's loader hides plugins whose metadata says "Testable": false from
    // QtTest programs; the view is an application.
    qunsetenv("QT_QTESTLIB_RUNNING");
    registerWireShapes();
    QVERIFY(standIn.start());
}

void tst_View::init()
{
    QVERIFY(standIn.reset());
}

QColor tst_View::signalColour(SkyView &view, int snr)
{
    QVariant colour;
    QMetaObject::invokeMethod(view.root(), "signalColor", Q_RETURN_ARG(QVariant, colour), Q_ARG(QVariant, snr));
    return colour.value<QColor>();
}

// Once both sources hold the provider, which they do once they listen to it.
bool tst_View::sendSatellites(const QList<int> &inUse, const QList<WireSatellite> &inView)
{
    const bool held = QTest::qWaitFor([&] {
        int references = 0;
        for (const StandInCall &call : standIn.callsTo(QStringLiteral("AddReference")))
            references += call.path == StandIn::providerPath;
        return references == 2;
    }, 5000);
    return held
        && standIn.emitSignal(StandIn::providerService, StandIn::providerPath, StandIn::satelliteInterface,
                              QStringLiteral("SatelliteChanged"),
                              {int(QDateTime::currentSecsSinceEpoch()), int(inUse.size()), int(inView.size()),
                               QVariant::fromValue(inUse), QVariant::fromValue(inView)});
}

void tst_View::drawsTheSatellitesWhereTheyStand()
{
    SkyView view;
    QString why;
    QVERIFY2(view.load(&why), qPrintable(why));
    view.window()->show();

    QVERIFY(sendSatellites({1, 2}, {zenith, eastHorizon, southHalfway}));
    // Waits that end when the view has them; Qt Quick under the sanitizers
    // on a busy machine takes its time.
    QTRY_COMPARE_WITH_TIMEOUT(view.satellites()->inViewCount(), 3, 15000);
    QCOMPARE(view.satellites()->inUseCount(), 2);
    // The stand-in's canned position.
    QTRY_VERIFY_WITH_TIMEOUT(view.fixCount() > 0, 15000);
    QVERIFY2(view.fixText().contains(QLatin1String("48.858400 N")) && view.fixText().contains(QLatin1String("2.294500 E")),
             qPrintable(view.fixText()));

    const QSharedPointer<QQuickItemGrabResult> grab = view.grab();
    QVERIFY(grab);
    QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
    QVERIFY(ready.wait(5000));
    const QImage image = grab->image().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(image.size(), view.window()->size());
    auto pixel = [&](QPointF at) { return image.pixel(qRound(at.x()), qRound(at.y())); };

    const QColor strong = signalColour(view, zenith.snr);
    const QColor weak = signalColour(view, eastHorizon.snr);
    const QColor middle = signalColour(view, southHalfway.snr);
    QVERIFY(!near(strong.rgb(), weak) && !near(strong.rgb(), middle) && !near(weak.rgb(), middle));

    // Where the geometry puts each satellite: north up, east right, the
    // zenith at the centre, elevation linear out to the horizon.
    const QQuickItem *sky = view.root()->findChild<QQuickItem *>(QStringLiteral("skyPlot"));
    QVERIFY(sky);
    const QPointF centre = sky->mapToScene({sky->property("centreX").toReal(), sky->property("centreY").toReal()});
    const qreal horizon = sky->property("horizonRadius").toReal();
    const qreal mark = sky->property("markRadius").toReal();
    QVERIFY(horizon > 100 && mark >= 6);
    auto at = [&](qreal elevation, qreal azimuth) {
        const qreal r = horizon * (90 - elevation) / 90;
        return centre + QPointF(r * qSin(qDegreesToRadians(azimuth)), -r * qCos(qDegreesToRadians(azimuth)));
    };

    // In use: filled, each in its own colour, and only where it stands.
    QVERIFY2(near(pixel(at(90, 0)), strong), qPrintable(describe(pixel(at(90, 0)))));
    QVERIFY2(near(pixel(at(0, 90)), weak), qPrintable(describe(pixel(at(0, 90)))));
    QVERIFY2(!near(pixel(at(0, 270)), weak), qPrintable(describe(pixel(at(0, 270)))));

    // In view only: a ring, the sky showing through; nothing in the north.
    auto ring = [&](QPointF middleOfMark) {
        for (qreal dx = 2; dx <= mark + 1; ++dx) {
            if (near(pixel(middleOfMark + QPointF(dx, 0)), middle))
                return true;
        }
        return false;
    };
    const QPointF inside(mark * 0.35, -mark * 0.35);
    QVERIFY(ring(at(45, 180)));
    QVERIFY(!ring(at(45, 0)));
    const QRgb skyInside = pixel(at(45, 0) + inside);
    QVERIFY2(near(pixel(at(45, 180) + inside), QColor(skyInside), 8),
             qPrintable(describe(pixel(at(45, 180) + inside)) + " " + describe(skyInside)));

    // The bars: in the order of the satellites, each as high as its signal
    // strength on the scale the item states.
    const QQuickItem *bars = view.root()->findChild<QQuickItem *>(QStringLiteral("signalBars"));
    QVERIFY(bars);
    const qreal zeroY = bars->mapToScene({0, bars->property("zeroY").toReal()}).y();
    const qreal pixelsPerDb = bars->property("pixelsPerDb").toReal();
    const int scanY = qRound(zeroY) - 3;
    const QRgb empty = image.pixel(qRound(bars->mapToScene({bars->width() - 2, 0}).x()), scanY);
    QVector<int> heights;
    int x = qRound(bars->mapToScene({bars->property("axisWidth").toReal(), 0}).x());
    const int right = qRound(bars->mapToScene({bars->width(), 0}).x());
    while (x < right) {
        if (near(image.pixel(x, scanY), QColor(empty), 8)) {
            ++x;
            continue;
        }
        int end = x;
        while (end < right && !near(image.pixel(end, scanY), QColor(empty), 8))
            ++end;
        const int middleX = (x + end) / 2;
        const QRgb fill = image.pixel(middleX, scanY);
        int top = scanY;
        while (top > 0 && near(image.pixel(middleX, top - 1), QColor(fill), 12))
            --top;
        heights.append(qRound(zeroY) - top);
        x = end;
    }
    QCOMPARE(heights.size(), 3);
    QVERIFY2(heights[0] > heights[2] && heights[2] > heights[1],
             qPrintable(QStringLiteral("%1 %2 %3").arg(heights[0]).arg(heights[1]).arg(heights[2])));
    const int snrs[] = {zenith.snr, eastHorizon.snr, southHalfway.snr};
    for (int i = 0; i < 3; ++i)
        QVERIFY2(qAbs(heights[i] - snrs[i] * pixelsPerDb) <= 4, qPrintable(QString::number(heights[i])));
}

// One satellite of each system, numbered as providers number them, and one
// that belongs to none that Qt knows (SBAS): the model's role and the labels
// in the sky plot and under the bars carry the system's letter before the
// number the provider sent; the legend lists the letters. Qt 5 knows GPS
// and GLONASS only.
void tst_View::marksEachSatellitesSystem()
{
    SkyView view;
    QString why;
    QVERIFY2(view.load(&why), qPrintable(why));
    view.window()->show();

    const QList<WireSatellite> records{{5, 60, 40, 40}, {70, 50, 100, 35}, {305, 40, 160, 30},
                                       {203, 30, 220, 25}, {195, 20, 280, 20}, {40, 10, 340, 15}};
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QStringList expected{QStringLiteral("G5"), QStringLiteral("R70"), QStringLiteral("E305"),
                               QStringLiteral("C203"), QStringLiteral("J195"), QStringLiteral("?40")};
    const QStringList legend{QStringLiteral("G"), QStringLiteral("R"), QStringLiteral("E"),
                             QStringLiteral("C"), QStringLiteral("J"), QStringLiteral("?")};
#else
    const QStringList expected{QStringLiteral("G5"), QStringLiteral("R70"), QStringLiteral("?305"),
                               QStringLiteral("?203"), QStringLiteral("?195"), QStringLiteral("?40")};
    const QStringList legend{QStringLiteral("G"), QStringLiteral("R"), QStringLiteral("?")};
#endif
    QVERIFY(sendSatellites({5, 70}, records));
    QTRY_COMPARE_WITH_TIMEOUT(view.satellites()->inViewCount(), int(records.size()), 15000);

    QStringList roles;
    const QVariantList satellites = view.satellites()->satellites();
    for (const QVariant &entry : satellites) {
        const QVariantMap satellite = entry.toMap();
        roles << satellite.value(QStringLiteral("system")).toString()
                + QString::number(satellite.value(QStringLiteral("identifier")).toInt());
    }
    QCOMPARE(roles, expected);

    const QQuickItem *sky = view.root()->findChild<QQuickItem *>(QStringLiteral("skyPlot"));
    const QQuickItem *bars = view.root()->findChild<QQuickItem *>(QStringLiteral("signalBars"));
    QVERIFY(sky && bars);
    QTRY_VERIFY_WITH_TIMEOUT(texts(sky).contains(expected.last()), 15000);
    for (const QString &label : expected) {
        QVERIFY2(texts(sky).contains(label), qPrintable(label + ": " + texts(sky).join(QLatin1Char(' '))));
        QVERIFY2(texts(bars).contains(label), qPrintable(label + ": " + texts(bars).join(QLatin1Char(' '))));
    }

    const QQuickItem *key = sky->findChild<QQuickItem *>(QStringLiteral("systemLegend"));
    QVERIFY(key);
    const QStringList keyTexts = texts(key);
    for (const QString &letter : legend)
        QVERIFY2(keyTexts.contains(letter), qPrintable(keyTexts.join(QLatin1Char(' '))));
    QVERIFY2(keyTexts.contains(QStringLiteral("GPS")) && keyTexts.contains(QStringLiteral("GLONASS")),
             qPrintable(keyTexts.join(QLatin1Char(' '))));
    QCOMPARE(keyTexts.size(), 2 * legend.size());
}

void tst_View::snapshotSaysWhatDidNotArrive_data()
{
    QTest::addColumn<bool>("withFix");
    QTest::addColumn<QString>("message");
    QTest::newRow("no fix") << false
                            << QStringLiteral("no picture: no fix within 1 s from the position source \"geoclue\"");
    QTest::newRow("no satellites")
        << true << QStringLiteral("no picture: no satellites within 1 s from the satellite source \"geoclue\"");
}

// Without a replay the stand-in sends no satellites; its canned position
// answers the position source unless told otherwise. The view runs as the
// snapshot command runs it.
void tst_View::snapshotSaysWhatDidNotArrive()
{
    QFETCH(bool, withFix);
    QFETCH(QString, message);
    if (!withFix)
        QVERIFY(standIn.setReplyError(QStringLiteral("GetPosition"), QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                      QStringLiteral("no fix")));
    const QString file = QDir(qEnvironmentVariable("TEST_SCRATCH_DIR")).filePath(QStringLiteral("view.png"));
    QProcess view;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(GEOCLUE_PLUGIN_DIR));
    // Else the last known position that the plugin kept from the test above
    // would be its first fix.
    QTemporaryDir data;
    QVERIFY(data.isValid());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    view.setProcessEnvironment(environment);
    view.start(QStringLiteral(GEOCLUE_VIEW), {QStringLiteral("--snapshot"), file, QStringLiteral("--after"), QStringLiteral("1")});
    QVERIFY(view.waitForFinished(20000));
    const QString errors = QString::fromUtf8(view.readAllStandardError());
    QCOMPARE(view.exitStatus(), QProcess::NormalExit);
    QVERIFY2(view.exitCode() == 4, qPrintable(errors));
    QVERIFY2(errors.contains(message), qPrintable(errors));
    QVERIFY(!QFile::exists(file));
    if (withFix)
        QVERIFY(!standIn.callsTo(QStringLiteral("GetPosition")).isEmpty());
}

QTEST_MAIN(tst_View)
#include "tst_view.moc"
