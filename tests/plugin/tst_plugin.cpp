// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QLibrary>
#include <QtCore/QPluginLoader>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtPositioning/QGeoAreaMonitorSource>
#include <QtPositioning/QGeoPositionInfoSource>
#include <QtPositioning/QGeoPositionInfoSourceFactory>
#include <QtPositioning/QGeoSatelliteInfoSource>
#include <QtTest/QtTest>

#include <elf.h>

namespace {

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// The interface id and the entry point's name both depend on Qt's major version; the cast,
// metadata and export tests compare against these constants.
const char InterfaceId[] = "org.qt-project.qt.position.sourcefactory/6.0";
const char MetaDataEntryPoint[] = "qt_plugin_query_metadata_v2";
#else
const char InterfaceId[] = "org.qt-project.qt.position.sourcefactory/5.0";
const char MetaDataEntryPoint[] = "qt_plugin_query_metadata";
#endif

using InstanceFunction = QObject *(*)();
using MetaDataFunction = const char *(*)();

// The ".qtmetadata" section of an ELF64 file, read from the file itself.
QByteArray elfSection(const QByteArray &image, const char *name)
{
    // An image shorter than the header, or without the ELF magic, gives an empty array before any
    // header field is read.
    if (image.size() < int(sizeof(Elf64_Ehdr)) || !image.startsWith(ELFMAG))
        return QByteArray();
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(image.constData());
    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(image.constData() + header->e_shoff);
    // Section names are not in the section headers: sh_name is an offset into the string table
    // section, whose index is e_shstrndx.
    const Elf64_Shdr &names = sections[header->e_shstrndx];
    for (int i = 0; i < header->e_shnum; ++i) {
        const char *sectionName = image.constData() + names.sh_offset + sections[i].sh_name;
        if (qstrcmp(sectionName, name) == 0)
            return image.mid(int(sections[i].sh_offset), int(sections[i].sh_size));
    }
    // An empty array stands for a section that was not found, so the size comparison in
    // metaDataBlock fails.
    return QByteArray();
}

// Qt 6's factory also takes the application's parameters; the plugin needs
// none and ignores whatever it is given.
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
const QVariantMap Parameters {{QStringLiteral("geoclue.unknown"), 42}};

// These wrappers have the same signatures under both Qt versions, so the tests below need no
// version checks of their own to call the factory.
QGeoPositionInfoSource *positionSource(QGeoPositionInfoSourceFactory *factory, QObject *parent)
{
    return factory->positionInfoSource(parent, Parameters);
}

QGeoSatelliteInfoSource *satelliteSource(QGeoPositionInfoSourceFactory *factory, QObject *parent)
{
    return factory->satelliteInfoSource(parent, Parameters);
}

QGeoAreaMonitorSource *areaMonitor(QGeoPositionInfoSourceFactory *factory, QObject *parent)
{
    return factory->areaMonitor(parent, Parameters);
}
#else
QGeoPositionInfoSource *positionSource(QGeoPositionInfoSourceFactory *factory, QObject *parent)
{
    return factory->positionInfoSource(parent);
}

QGeoSatelliteInfoSource *satelliteSource(QGeoPositionInfoSourceFactory *factory, QObject *parent)
{
    return factory->satelliteInfoSource(parent);
}

QGeoAreaMonitorSource *areaMonitor(QGeoPositionInfoSourceFactory *factory, QObject *parent)
{
    return factory->areaMonitor(parent);
}
#endif

// The length must fit in one byte. The 36-character class name, for example, becomes 78 24 and
// then its characters.
QByteArray textString(const QByteArray &text)
{
    // CBOR text string with a one-byte length.
    return QByteArray("\x78", 1) + char(text.size()) + text;
}

// Builds the 173 bytes expected after the 16-byte header: 1 to open the map, 47 for the interface
// id, 39 for the class name, 85 for the plugin's own metadata and 1 to close the map.
QByteArray expectedMetaData()
{
    QByteArray cbor;
    // Opens a map of indefinite length, which the final ff closes.
    cbor += '\xbf';
    // Integer keys 2, 3 and 4 stand for what QPluginLoader shows as "IID", "className" and
    // "MetaData".
    cbor += '\x02' + textString(InterfaceId);
    cbor += '\x03' + textString("QGeoPositionInfoSourceFactoryGeoclue");
    // Key 4 holds a map of seven entries (a7). In the priority, 19 announces a two-byte integer,
    // and 03e7 is 999.
    cbor += QByteArray::fromHex("04a7"
                                "644b657973" "81" "6767656f636c7565"          // "Keys": ["geoclue"]
                                "674d6f6e69746f72" "f4"                      // "Monitor": false
                                "68506f736974696f6e" "f5"                    // "Position": true
                                "685072696f72697479" "1903e7"                // "Priority": 999
                                "6850726f7669646572" "6767656f636c7565"      // "Provider": "geoclue"
                                "69536174656c6c697465" "f5"                  // "Satellite": true
                                "685465737461626c65" "f4"                    // "Testable": false
                                "ff");
    return cbor;
}

} // namespace

// Checks the built plugin from outside: through its exported functions, Qt's loader, the bytes of
// its file and its symbol table. The slots share the library that initTestCase loads and the
// instance function it resolves. A slot may delete the plugin's object, because the next call of
// instance() makes a new one.
class tst_Plugin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void instanceIsRenewedAfterDeletion();
    void metaCast_data();
    void metaCast();
    void factoryMakesIndependentSources();
    void metaDataThroughLoader();
    void metaDataBlock();
    void exportsOnlyTheEntryPoints();

private:
    QLibrary library {QStringLiteral(GEOCLUE_PLUGIN_FILE)};
    InstanceFunction instance = nullptr;
};

void tst_Plugin::initTestCase()
{
    // A failure here keeps the other tests from running, so they can rely on the library and the
    // function pointer.
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    instance = reinterpret_cast<InstanceFunction>(library.resolve("qt_plugin_instance"));
    QVERIFY(instance);
}

void tst_Plugin::instanceIsRenewedAfterDeletion()
{
    // QPointer turns null when its object is deleted. The new object is not compared with the old
    // address, since the allocator may use that address again.
    QPointer<QObject> first = instance();
    QVERIFY(first);
    QCOMPARE(instance(), first.data());
    QVERIFY(!first->parent());

    delete first.data();
    QVERIFY(!first);
    QObject *second = instance();
    QVERIFY(second);
    QCOMPARE(instance(), second);
    QCOMPARE(second->metaObject()->className(), "QGeoPositionInfoSourceFactoryGeoclue");
}

void tst_Plugin::metaCast_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("answer");  // 0 null, 1 the object, 2 its factory part

    QTest::newRow("class name") << QByteArray("QGeoPositionInfoSourceFactoryGeoclue") << 1;
    QTest::newRow("QObject") << QByteArray("QObject") << 1;
    QTest::newRow("factory") << QByteArray("QGeoPositionInfoSourceFactory") << 2;
    // qobject_cast to the interface passes this same id to qt_metacast.
    QTest::newRow("interface id") << QByteArray(InterfaceId) << 2;
    QTest::newRow("other") << QByteArray("QGeoPositionInfoSource") << 0;
}

void tst_Plugin::metaCast()
{
    QFETCH(QByteArray, name);
    QFETCH(int, answer);

    QObject *factory = instance();
    auto *factoryPart = qobject_cast<QGeoPositionInfoSourceFactory *>(factory);
    QVERIFY(factoryPart);
    // The factory part lies at another address than the QObject, so answers 1 and 2 can be told
    // apart below.
    QVERIFY(static_cast<void *>(factoryPart) != static_cast<void *>(factory));

    void *expected = answer == 1 ? static_cast<void *>(factory)
                   : answer == 2 ? static_cast<void *>(factoryPart) : nullptr;
    QCOMPARE(factory->qt_metacast(name.constData()), expected);
    QCOMPARE(factory->qt_metacast(nullptr), static_cast<void *>(nullptr));
}

void tst_Plugin::factoryMakesIndependentSources()
{
    auto *factory = qobject_cast<QGeoPositionInfoSourceFactory *>(instance());
    QVERIFY(factory);

    QObject parent;
    // Without a parent the source belongs to the caller, here the scoped pointer; the sources made
    // with a parent are deleted with it at the end of the test.
    QScopedPointer<QGeoPositionInfoSource> orphan(positionSource(factory, nullptr));
    QVERIFY(orphan);
    QVERIFY(!orphan->parent());
    QCOMPARE(orphan->metaObject()->className(), "QGeoPositionInfoSourceGeoclueMaster");
    QCOMPARE(orphan->error(), QGeoPositionInfoSource::NoError);
    QVERIFY(!orphan->lastKnownPosition().isValid());

    QGeoPositionInfoSource *child = positionSource(factory, &parent);
    QVERIFY(child && child != orphan.data());
    QCOMPARE(child->parent(), &parent);

    QGeoSatelliteInfoSource *satellites = satelliteSource(factory, &parent);
    QVERIFY(satellites);
    QCOMPARE(satellites->metaObject()->className(), "QGeoSatelliteInfoSourceGeoclueMaster");
    QVERIFY(satelliteSource(factory, &parent) != satellites);

    // No monitor is made, with or without a parent, in line with "Monitor": false in the metadata.
    QVERIFY(!areaMonitor(factory, nullptr));
    QVERIFY(!areaMonitor(factory, &parent));

    // Sources outlive the factory.
    delete instance();
    // The factory pointer dangles from here on; only the sources may still be used.
    orphan->setUpdateInterval(1500);
    QCOMPARE(orphan->updateInterval(), 1500);
}

void tst_Plugin::metaDataThroughLoader()
{
    const QJsonObject metaData = QPluginLoader(library.fileName()).metaData();
    QCOMPARE(metaData.value(QStringLiteral("IID")).toString(), QString::fromLatin1(InterfaceId));
    QCOMPARE(metaData.value(QStringLiteral("className")).toString(),
             QStringLiteral("QGeoPositionInfoSourceFactoryGeoclue"));
    const QJsonObject expected {
        {QStringLiteral("Keys"), QJsonArray {QStringLiteral("geoclue")}},
        {QStringLiteral("Monitor"), false},
        {QStringLiteral("Position"), true},
        {QStringLiteral("Priority"), 999},
        {QStringLiteral("Provider"), QStringLiteral("geoclue")},
        {QStringLiteral("Satellite"), true},
        {QStringLiteral("Testable"), false},
    };
    // Whole objects are compared, so an additional key fails as a missing one does.
    QCOMPARE(metaData.value(QStringLiteral("MetaData")).toObject(), expected);
}

void tst_Plugin::metaDataBlock()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // QSKIP returns from the test, so under Qt 6 the rest is compiled but not run.
    QSKIP("Qt 6 keeps the metadata in an ELF note of its own making; metaDataThroughLoader checks it");
#endif
    const auto query = reinterpret_cast<MetaDataFunction>(library.resolve("qt_plugin_query_metadata"));
    QVERIFY(query);
    // The function returns a bare pointer and the block contains zero bytes, so the length has to
    // be given: 16 bytes of header and 173 of CBOR.
    const QByteArray fromPointer(query(), 189);

    QFile file(library.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray section = elfSection(file.readAll(), ".qtmetadata");
    QCOMPARE(section.size(), 189);
    // The loaded library and the file on disk must give the same block.
    QCOMPARE(section, fromPointer);

    QCOMPARE(section.left(12), QByteArray("QTMETADATA !"));
    // Built against this Qt, as a release build.
    const QByteArray header = QByteArray::fromRawData("\0", 1) + char(QT_VERSION_MAJOR) + char(QT_VERSION_MINOR)
                              + char(0);
    // With Qt 5.15, for example, these four bytes are 00 05 0f 00. Hex keeps them readable in a
    // failure message.
    QCOMPARE(section.mid(12, 4).toHex(), header.toHex());
    QCOMPARE(section.mid(16).size(), 173);
    QCOMPARE(section.mid(16).toHex(), expectedMetaData().toHex());
}

void tst_Plugin::exportsOnlyTheEntryPoints()
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), library.fileName()});
    // False if nm could not be started or takes longer than 30 seconds.
    QVERIFY2(nm.waitForFinished(30000), "nm did not run");
    QCOMPARE(nm.exitCode(), 0);

    QStringList symbols;
    const QList<QByteArray> lines = nm.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        // A defined symbol is listed as address, type and name, and the third field is kept. The
        // empty piece after the last line break has one field and is dropped.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3)
            symbols.append(QString::fromLatin1(fields.at(2)));
    }
    symbols.sort();
    // The expected names are in sorted order too, as "qt_plugin_i" comes before "qt_plugin_q". Any
    // further exported symbol makes the lists differ.
    QCOMPARE(symbols, (QStringList {QStringLiteral("qt_plugin_instance"), QString::fromLatin1(MetaDataEntryPoint)}));
}

QTEST_GUILESS_MAIN(tst_Plugin)
#include "tst_plugin.moc"
