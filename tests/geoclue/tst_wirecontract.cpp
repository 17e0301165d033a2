// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geoclueaccuracy.h"
#include "bussignalcatcher.h"
#include "geoclueinterfaces.h"
#include "orgfreedesktopgeoclueinterface.h"
#include "orgfreedesktopgeocluemasterclientinterface.h"
#include "orgfreedesktopgeocluemasterinterface.h"
#include "orgfreedesktopgeocluepositioninterface.h"
#include "orgfreedesktopgeocluesatelliteinterface.h"
#include "orgfreedesktopgeocluevelocityinterface.h"
#include "standin.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QXmlStreamReader>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtTest/QtTest>

#include <memory>
#include <utility>

Q_DECLARE_METATYPE(const QMetaObject *)

namespace {

// An interface as its introspection XML describes it, each method written
// "Name(inputs) -> outputs" and each signal "Name(arguments)", in the XML's
// order.
struct Interface
{
    QStringList methods;
    QStringList signalList;
    // Methods with two outputs or more, "Name -> outputs": the ones with a
    // blocking call form as well.
    QStringList manyOutputs;
};

// A method without outputs still gets the arrow, as in "SetOptions(a{sv}) -> ", so splitting the
// string at " -> " later yields an empty output signature and not a missing one.
QString member(const QString &name, const QString &inputs, const QString &outputs)
{
    return QStringLiteral("%1(%2) -> %3").arg(name, inputs, outputs);
}

// Used for the XML, for the proxies and for messages caught on the bus, so the three can be
// compared as plain strings.
QString signalOf(const QString &name, const QString &arguments)
{
    return QStringLiteral("%1(%2)").arg(name, arguments);
}

// The <interface> elements of an introspection document (or of one element), by name.
QMap<QString, Interface> parseInterfaces(const QString &xml)
{
    QMap<QString, Interface> result;
    QXmlStreamReader reader(xml);
    // These hold the member being read. Its arguments arrive as separate elements, so the entry
    // can be written only at the member's end tag.
    QString interface, name, inputs, outputs;
    // Counts arguments, not signature characters: one output "(idd)" is five characters but a
    // single argument.
    int outputCount = 0;
    bool isSignal = false;
    while (!reader.atEnd()) {
        reader.readNext();
        const QXmlStreamAttributes attributes = reader.attributes();
        const auto tag = reader.name();
        if (reader.isStartElement() && tag == QLatin1String("interface")) {
            interface = attributes.value(QLatin1String("name")).toString();
            // A second element with the same name replaces the first, including the members read
            // so far.
            result.insert(interface, Interface());
        } else if (reader.isStartElement() && (tag == QLatin1String("method") || tag == QLatin1String("signal"))) {
            name = attributes.value(QLatin1String("name")).toString();
            inputs.clear();
            outputs.clear();
            outputCount = 0;
            isSignal = tag == QLatin1String("signal");
        } else if (reader.isStartElement() && tag == QLatin1String("arg")) {
            const QString type = attributes.value(QLatin1String("type")).toString();
            // A method argument without a direction counts as an input. Signal arguments all go to
            // the inputs, whatever direction they carry, since a signal has a single argument
            // list.
            if (isSignal || attributes.value(QLatin1String("direction")) != QLatin1String("out")) {
                inputs += type;
            } else {
                outputs += type;
                ++outputCount;
            }
        } else if (reader.isEndElement() && tag == QLatin1String("method")) {
            result[interface].methods.append(member(name, inputs, outputs));
            // Two is the limit because a single output fits in the reply's own type and needs no
            // out-parameter.
            if (outputCount >= 2)
                result[interface].manyOutputs.append(name + QStringLiteral(" -> ") + outputs);
        } else if (reader.isEndElement() && tag == QLatin1String("signal")) {
            result[interface].signalList.append(signalOf(name, inputs));
        }
    }
    // Malformed XML is only reported; what was read up to the error is returned, so it is left to
    // the comparisons to fail.
    if (reader.hasError())
        qWarning("introspection XML: %s", qPrintable(reader.errorString()));
    return result;
}

// An interface that the parsed XML does not hold comes back with empty lists. The XML is parsed
// again at each call.
Interface interfaceFromFile(const QString &name)
{
    return parseInterfaces(GeoclueInterfaces::element(name)).value(name);
}

// The D-Bus signature of a type as the meta-object names it, "int&" and
// "const QString&" included; "?" for a type QtDBus cannot marshal.
QString signatureOf(QByteArray typeName)
{
    // The reference goes first, then the const: "const QString&" becomes "const QString" and then
    // "QString", the name under which the type is registered.
    if (typeName.endsWith('&'))
        typeName.chop(1);
    if (typeName.startsWith("const "))
        typeName.remove(0, 6);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const char *signature = QDBusMetaType::typeToSignature(QMetaType::fromName(typeName));
#else
    const char *signature = QDBusMetaType::typeToSignature(QMetaType::type(typeName.constData()));
#endif
    // No XML signature contains "?", so a type that was never registered makes the comparison fail
    // instead of vanishing from the string.
    return signature ? QString::fromLatin1(signature) : QStringLiteral("?");
}

// The template arguments of "QDBusPendingReply<int,GeoclueSatelliteNumbers>" and alike.
QList<QByteArray> templateArguments(const QByteArray &type)
{
    // Splits only at commas outside nested templates.
    // "QDBusPendingReply<int,QMap<QString,QVariant>>" gives "int" and "QMap<QString,QVariant>",
    // because the second comma is met at depth 1. A name without "<" gives an empty list.
    QList<QByteArray> arguments;
    const int open = type.indexOf('<');
    if (open < 0)
        return arguments;
    int depth = 0;
    QByteArray current;
    // Taking the text up to the last ">" keeps the closing brackets of nested templates inside it.
    for (const char c : type.mid(open + 1, type.lastIndexOf('>') - open - 1)) {
        if (c == ',' && depth == 0) {
            arguments.append(current.trimmed());
            current.clear();
            continue;
        }
        depth += c == '<' ? 1 : c == '>' ? -1 : 0;
        current += c;
    }
    // The last argument has no comma after it. The emptiness test makes "QDBusPendingReply<>" give
    // no arguments, hence an empty output signature.
    if (!current.trimmed().isEmpty())
        arguments.append(current.trimmed());
    return arguments;
}

// Joined without separators, as D-Bus writes them: "int" and "double" become "id".
QString signaturesOf(const QList<QByteArray> &typeNames)
{
    QString signature;
    for (const QByteArray &typeName : typeNames)
        signature += signatureOf(typeName);
    return signature;
}

// The proxy's members, written as parseInterfaces writes the XML's. A
// blocking form's outputs are its reply's type, then its out-parameters.
Interface interfaceFromProxy(const QMetaObject *meta)
{
    Interface result;
    // Starting at the offset leaves out the members inherited from the base classes, which are not
    // part of the contract.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QString name = QString::fromLatin1(method.name());
        const QByteArray returned = method.typeName();
        if (method.methodType() == QMetaMethod::Signal) {
            result.signalList.append(signalOf(name, signaturesOf(method.parameterTypes())));
        } else if (returned.startsWith("QDBusPendingReply")) {
            // The asynchronous form returns all its outputs as template arguments, and its
            // parameters are all inputs, so one slot is enough to write the whole method.
            result.methods.append(
                member(name, signaturesOf(method.parameterTypes()), signaturesOf(templateArguments(returned))));
        } else if (returned.startsWith("QDBusReply")) {
            // Each parameter is taken for an out-parameter here. QDBusReply<int> with two "int&"
            // parameters is therefore written "Name -> iii".
            result.manyOutputs.append(name + QStringLiteral(" -> ") + signaturesOf(templateArguments(returned))
                                      + signaturesOf(method.parameterTypes()));
        } else {
            // The prefix matches nothing from the XML, so a proxy slot of any other shape makes
            // the method lists differ.
            result.methods.append(QStringLiteral("unexpected: ") + QString::fromLatin1(method.methodSignature()));
        }
    }
    return result;
}

// A value of each input type the interfaces have, in its own D-Bus type.
QVariantList argumentsFor(const QString &signature)
{
    QVariantList arguments;
    for (QString rest = signature; !rest.isEmpty();) {
        // The dictionary is tried before the single letters, as its signature spans five
        // characters. "ia{sv}" thus gives 0 and then an empty map.
        if (rest.startsWith(QLatin1String("a{sv}"))) {
            arguments.append(QVariantMap());
            rest.remove(0, 5);
            continue;
        }
        // A letter other than "i" and "b" is dropped with a warning, which leaves the list shorter
        // than the signature asks for.
        const QChar type = rest.at(0);
        rest.remove(0, 1);
        if (type == QLatin1Char('i'))
            arguments.append(0);
        else if (type == QLatin1Char('b'))
            arguments.append(false);
        else
            qWarning("no value for the type %c of \"%s\"", type.toLatin1(), qPrintable(signature));
    }
    return arguments;
}

QDBusMessage callStandIn(const QString &interface, const QString &method, const QVariantList &arguments)
{
    // This is a prefix test, so an interface whose name extends the master's also goes to the
    // master service. Both are called on the path of client 0.
    const bool master = interface.startsWith(StandIn::masterInterface);
    QDBusMessage call = QDBusMessage::createMethodCall(master ? StandIn::masterService : StandIn::providerService,
                                                       master ? StandIn::clientPath(0) : StandIn::providerPath,
                                                       interface, method);
    call.setArguments(arguments);
    // Blocks until the answer. A failure comes back as an error message, so callers have to look
    // at the reply's type.
    return QDBusConnection::sessionBus().call(call);
}

} // namespace

// The one wire contract: Geoclue 1's interfaces as introspection XML
// (geoclue/dbus/), against which the proxies' meta-objects and the
// stand-in's members, answers, signals and introspection are checked.
class tst_WireContract : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void proxiesMatchTheXml_data();
    void proxiesMatchTheXml();
    void standInAnswersEveryMethod_data();
    void standInAnswersEveryMethod();
    void standInSignalsMatchTheXml();
    void standInIntrospectsTheXml_data();
    void standInIntrospectsTheXml();

private:
    // Shared by all tests: started once, then reset before each test function and each of its data
    // rows.
    StandIn standIn;
};

void tst_WireContract::initTestCase()
{
    GeoclueAccuracy::registerMetaType();
    GeoclueSatelliteNumbers::registerMetaType();
    GeoclueSatelliteList::registerMetaType();
    // Types are looked up by the names the proxies give them, and Qt 6 knows
    // a name only once its type has been registered.
    qRegisterMetaType<QDBusObjectPath>();
    // Keeps the list of interfaces in step with the six rows of proxiesMatchTheXml_data; an
    // interface added without a proxy row fails here.
    QCOMPARE(GeoclueInterfaces::names().size(), 6);
    QVERIFY(standIn.start());
}

void tst_WireContract::init()
{
    QVERIFY(standIn.reset());
}

void tst_WireContract::proxiesMatchTheXml_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<const QMetaObject *>("proxy");

    // Both the name and the meta-object come from the proxy class, so a proxy declaring a wrong
    // interface name is caught as well.
    const auto row = [](const char *interface, const QMetaObject *proxy) {
        QTest::newRow(interface) << QString::fromLatin1(interface) << proxy;
    };
    row(OrgFreedesktopGeoclueMasterInterface::staticInterfaceName(),
        &OrgFreedesktopGeoclueMasterInterface::staticMetaObject);
    row(OrgFreedesktopGeoclueMasterClientInterface::staticInterfaceName(),
        &OrgFreedesktopGeoclueMasterClientInterface::staticMetaObject);
    row(OrgFreedesktopGeoclueInterface::staticInterfaceName(), &OrgFreedesktopGeoclueInterface::staticMetaObject);
    row(OrgFreedesktopGeocluePositionInterface::staticInterfaceName(),
        &OrgFreedesktopGeocluePositionInterface::staticMetaObject);
    row(OrgFreedesktopGeoclueVelocityInterface::staticInterfaceName(),
        &OrgFreedesktopGeoclueVelocityInterface::staticMetaObject);
    row(OrgFreedesktopGeoclueSatelliteInterface::staticInterfaceName(),
        &OrgFreedesktopGeoclueSatelliteInterface::staticMetaObject);
}

void tst_WireContract::proxiesMatchTheXml()
{
    QFETCH(QString, interface);
    QFETCH(const QMetaObject *, proxy);

    QVERIFY(GeoclueInterfaces::names().contains(interface));
    const Interface xml = interfaceFromFile(interface);
    const Interface proxied = interfaceFromProxy(proxy);
    // Takes its list by value, so the originals keep their order. Sorting keeps duplicates, so a
    // member present twice on one side only still fails.
    const auto sorted = [](QStringList list) {
        list.sort();
        return list;
    };
    // The proxies order their slots by name, the XML as the service does.
    QCOMPARE(proxied.signalList, xml.signalList);
    QCOMPARE(sorted(proxied.methods), sorted(xml.methods));
    QCOMPARE(sorted(proxied.manyOutputs), sorted(xml.manyOutputs));
}

void tst_WireContract::standInAnswersEveryMethod_data()
{
    QTest::addColumn<QString>("interface");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("inputs");
    QTest::addColumn<QString>("outputs");

    for (const QString &interface : GeoclueInterfaces::names()) {
        for (const QString &written : interfaceFromFile(interface).methods) {
            // The first ")" ends the inputs as long as no input is a struct; brackets in the
            // outputs, as in "GetPosition() -> iiddd(idd)", come after it and do no harm.
            const int open = written.indexOf(QLatin1Char('('));
            const int close = written.indexOf(QLatin1Char(')'));
            const QString method = written.left(open);
            QTest::addRow("%s.%s", qPrintable(interface), qPrintable(method))
                << interface << method << written.mid(open + 1, close - open - 1)
                << written.mid(written.indexOf(QLatin1String(" -> ")) + 4);
        }
    }
}

void tst_WireContract::standInAnswersEveryMethod()
{
    QFETCH(QString, interface);
    QFETCH(QString, method);
    QFETCH(QString, inputs);
    QFETCH(QString, outputs);

    const QDBusMessage reply = callStandIn(interface, method, argumentsFor(inputs));
    QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
    // The signature is that of the values actually sent, so this checks the answer itself and not
    // a declaration.
    QCOMPARE(reply.signature(), outputs);

    // Its inputs are exactly the XML's: one more is refused.
    const QDBusMessage refused = callStandIn(interface, method, argumentsFor(inputs + QLatin1Char('i')));
    // If surplus arguments were ignored, the reply would be a normal one with an empty error name,
    // and this would fail.
    QCOMPARE(refused.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
}

// Every signal the stand-in sends of its own accord: announcements, a
// provider's status at its first fix, its periodic reports, the master's
// junk report.
void tst_WireContract::standInSignalsMatchTheXml()
{
    // The order of the steps matters: settings first, then the catchers, then the calls. A signal
    // sent before its catcher is connected is not delivered to it later.
    QVERIFY(standIn.setFirstFixDelay(50));
    QVERIFY(standIn.setPeriodicReports(100, 100));
    QVERIFY(standIn.setJunkPosition(true));

    // Entry i belongs to entry i of the expected strings, so both are appended together or not at
    // all. Holding pointers keeps each catcher at its address while the vector grows.
    std::vector<std::unique_ptr<BusSignalCatcher>> catchers;
    QStringList expected;
    for (const QString &interface : GeoclueInterfaces::names()) {
        for (const QString &written : interfaceFromFile(interface).signalList) {
            const QString name = written.left(written.indexOf(QLatin1Char('(')));
            // The stand-in serves no addresses.
            if (name == QLatin1String("AddressProviderChanged"))
                continue;
            catchers.emplace_back(new BusSignalCatcher(interface, name));
            QVERIFY(catchers.back()->connected);
            expected.append(written);
        }
    }
    // Without this count, XML that lost its signals would leave fewer catchers to wait for and the
    // test would still pass.
    QCOMPARE(expected.size(), 5);

    const QDBusMessage create = callStandIn(StandIn::masterInterface, QStringLiteral("Create"), {});
    QCOMPARE(create.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(callStandIn(StandIn::masterClientInterface, QStringLiteral("PositionStart"), {}).type(),
             QDBusMessage::ReplyMessage);
    QCOMPARE(callStandIn(StandIn::geoclueInterface, QStringLiteral("AddReference"), {}).type(),
             QDBusMessage::ReplyMessage);

    for (size_t i = 0; i < catchers.size(); ++i) {
        // The message names the signal that did not arrive, which the failed condition alone would
        // not show.
        QVERIFY2(catchers[i]->waitFor(1), qPrintable(expected.at(int(i))));
        // Each message caught is compared, not just the first, so repeated reports must keep the
        // same signature too.
        for (const QDBusMessage &message : std::as_const(catchers[i]->messages))
            QCOMPARE(signalOf(message.member(), message.signature()), expected.at(int(i)));
    }
    // Gives back the reference taken by AddReference above.
    QCOMPARE(callStandIn(StandIn::geoclueInterface, QStringLiteral("RemoveReference"), {}).type(),
             QDBusMessage::ReplyMessage);
}

void tst_WireContract::standInIntrospectsTheXml_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("path");

    QTest::newRow("master") << StandIn::masterService << StandIn::masterPath;
    QTest::newRow("master client") << StandIn::masterService << StandIn::clientPath(0);
    QTest::newRow("provider") << StandIn::providerService << StandIn::providerPath;
}

void tst_WireContract::standInIntrospectsTheXml()
{
    QFETCH(QString, service);
    QFETCH(QString, path);

    const QDBusMessage reply = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")));
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // A reply without arguments gives an empty string here, hence no interfaces, and the first
    // check in the loop fails.
    const QMap<QString, Interface> described = parseInterfaces(reply.arguments().value(0).toString());
    // Each of the three paths has to describe all the contract's interfaces, not just those one
    // would expect there. Further interfaces in the reply are ignored.
    for (const QString &interface : GeoclueInterfaces::names()) {
        QVERIFY2(described.contains(interface), qPrintable(interface));
        const Interface xml = interfaceFromFile(interface);
        // Unlike the proxies' methods, these are compared in the XML's order. The list of methods
        // with several outputs is derived from the same elements and needs no check of its own.
        QCOMPARE(described.value(interface).methods, xml.methods);
        QCOMPARE(described.value(interface).signalList, xml.signalList);
    }
}

QTEST_GUILESS_MAIN(tst_WireContract)
#include "tst_wirecontract.moc"
