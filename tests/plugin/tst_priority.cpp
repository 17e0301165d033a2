// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QJsonObject>
#include <QtCore/QPluginLoader>
#include <QtPositioning/QGeoPositionInfoSource>
#include <QtTest/QtTest>

// A plugin built with a given GEOCLUE_PRIORITY, beside a rival plugin ranked
// 1000 (as Qt 6's Geoclue 2 plugin is), seen through Qt's loaders: the
// priority in its metadata, and which plugin the default source comes from.
// The plugin's folder, its priority and the expected default's provider come
// from the environment, one ctest entry per build of the plugin.
class tst_Priority : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void metadataPriority();
    void defaultSourceByRank();
    void byNameWhateverTheRank();

private:
    QString plugins;
};

void tst_Priority::initTestCase()
{
    plugins = qEnvironmentVariable("GEOCLUE_PLUGIN_DIR");
    QVERIFY(QFileInfo::exists(plugins + QLatin1String("/position/libqtposition_geoclue.so")));
    QCoreApplication::setLibraryPaths({plugins, qEnvironmentVariable("GEOCLUE_RIVAL_DIR")});
    // As in tst_loader: the loader hides "Testable": false plugins from QtTest programs.
    qunsetenv("QT_QTESTLIB_RUNNING");
}

void tst_Priority::metadataPriority()
{
    QPluginLoader loader(plugins + QLatin1String("/position/libqtposition_geoclue.so"));
    const QJsonObject metadata = loader.metaData().value(QLatin1String("MetaData")).toObject();
    QCOMPARE(metadata.value(QLatin1String("Provider")).toString(), QStringLiteral("geoclue"));
    QCOMPARE(metadata.value(QLatin1String("Priority")).toInt(-1),
             qEnvironmentVariableIntValue("GEOCLUE_EXPECTED_PRIORITY"));
}

void tst_Priority::defaultSourceByRank()
{
    const QString expected = qEnvironmentVariable("GEOCLUE_EXPECTED_DEFAULT");
    if (expected.isEmpty())
        QSKIP("The plugin ranks as the rival does: which one is the default is Qt's choice");
    QCOMPARE(QGeoPositionInfoSource::availableSources().size(), 2);
    QObject parent;
    QGeoPositionInfoSource *source = QGeoPositionInfoSource::createDefaultSource(&parent);
    QVERIFY(source);
    QCOMPARE(source->sourceName(), expected);
}

void tst_Priority::byNameWhateverTheRank()
{
    QObject parent;
    QGeoPositionInfoSource *source = QGeoPositionInfoSource::createSource(QStringLiteral("geoclue"), &parent);
    QVERIFY(source);
    QCOMPARE(source->sourceName(), QStringLiteral("geoclue"));
}

QTEST_GUILESS_MAIN(tst_Priority)
#include "tst_priority.moc"
