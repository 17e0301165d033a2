// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "pluginscan.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>
#include <QSet>

namespace {

// Lists the position plugins that Qt can find and reports which of them supply the "geoclue"
// source and the default source. scan() walks the plugin folders and reads metadata into a list
// whose order is the order of precedence; report() writes that list out and passes it to two
// checks. Each check adds its own lines and may add a PluginClash fault. Both rely on scan(): one
// on its order, the other on the kept flag it sets.
const QString ourKey = QStringLiteral("geoclue");
const QString positionFactory = QStringLiteral("org.qt-project.qt.position.sourcefactory");

QJsonObject describe(const PluginScan::Plugin &plugin)
{
    return {{QStringLiteral("file"), plugin.file},
            {QStringLiteral("keys"), QJsonArray::fromStringList(plugin.keys)},
            {QStringLiteral("provider"), plugin.provider},
            {QStringLiteral("priority"), plugin.priority},
            {QStringLiteral("kept"), plugin.kept}};
}

} // namespace

// Metadata only: nothing is loaded to read it.
QList<PluginScan::Plugin> PluginScan::scan()
{
    QList<Plugin> plugins;
    // Shared by all folders, so a key taken in an earlier library path is also lost to files in
    // later ones.
    QSet<QString> taken;
    for (const QString &libraryPath : QCoreApplication::libraryPaths()) {
        const QDir folder(libraryPath + QLatin1String("/position"));
        // The sorting is part of the result: within a folder it decides which file is met first
        // and so keeps a key.
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase)) {
            const QString file = folder.filePath(name);
            // isLibrary() goes by the file's name alone, so the metadata below still has to show
            // that it is a position plugin.
            if (!QLibrary::isLibrary(file))
                continue;
            const QJsonObject metaData = QPluginLoader(file).metaData();
            // A library that is no Qt plugin has no IID and drops out here. Only the start is
            // compared, so whatever follows the prefix, such as an interface version, does not
            // matter.
            if (!metaData.value(QStringLiteral("IID")).toString().startsWith(positionFactory))
                continue;
            // Qt wraps the JSON that the plugin was built with: the IID is in the outer object,
            // the plugin's own fields in this inner one.
            const QJsonObject own = metaData.value(QStringLiteral("MetaData")).toObject();
            Plugin plugin;
            plugin.file = file;
            for (const QJsonValue &key : own.value(QStringLiteral("Keys")).toArray())
                plugin.keys.append(key.toString());
            plugin.provider = own.value(QStringLiteral("Provider")).toString();
            plugin.priority = own.value(QStringLiteral("Priority")).toInt();
            plugin.position = own.value(QStringLiteral("Position")).toBool();
            // A plugin without keys has none to lose, so it counts as kept.
            plugin.kept = plugin.keys.isEmpty();
            // One free key is enough. If the first file has "geoclue", a second with "geoclue" and
            // "other" is kept for "other", while a third with just "geoclue" is not.
            for (const QString &key : plugin.keys) {
                if (!taken.contains(key))
                    plugin.kept = true;
                taken.insert(key);
            }
            // Files that lost their keys are listed too, since reportGeoclue() has to count them.
            plugins.append(plugin);
        }
    }
    return plugins;
}

void PluginScan::report(const QList<Plugin> &plugins, DoctorReport *report)
{
    QJsonArray all;
    for (const Plugin &plugin : plugins)
        all.append(describe(plugin));
    report->setValue(DoctorReport::Qt, QStringLiteral("plugins"), all);
    report->setValue(DoctorReport::Qt, QStringLiteral("libraryPaths"),
                     QJsonArray::fromStringList(QCoreApplication::libraryPaths()));
    reportGeoclue(plugins, report);
    reportDefault(plugins, report);
}

// "geoclue": <file> (priority 999), first met of 1
void PluginScan::reportGeoclue(const QList<Plugin> &plugins, DoctorReport *report)
{
    QStringList files;
    for (const Plugin &plugin : plugins) {
        if (plugin.keys.contains(ourKey)) {
            files.append(plugin.file);
            // At most three files get a line of their own, but counting goes on, so the fault
            // below gives the full number and names them all.
            if (files.size() <= 3)
                report->addLine(DoctorReport::Qt, QStringLiteral("\"geoclue\" %1: %2 (provider %3, priority %4)")
                                                      .arg(files.size())
                                                      .arg(plugin.file, plugin.provider)
                                                      .arg(plugin.priority));
        }
    }
    if (files.isEmpty()) {
        report->addFault(DoctorReport::Qt, DoctorReport::PluginClash,
                         QStringLiteral("no plugin file offers \"geoclue\" on the plugin path %1")
                             .arg(QCoreApplication::libraryPaths().join(QLatin1Char(':'))));
    } else if (files.size() > 1) {
        // A second file is a fault even if the first is the wanted one, because the folder and
        // name order alone decides between them.
        report->addFault(DoctorReport::Qt, DoctorReport::PluginClash,
                         QStringLiteral("%1 files offer \"geoclue\"; the first met wins: %2")
                             .arg(files.size())
                             .arg(files.join(QStringLiteral(", "))));
    }
}

// The plugin of the highest priority gives the default source; at a tie,
// Qt's pick, which need not be ours.
void PluginScan::reportDefault(const QList<Plugin> &plugins, DoctorReport *report)
{
    // Points into the caller's list, which must not change while it is in use.
    const Plugin *best = nullptr;
    bool tie = false;
    for (const Plugin &plugin : plugins) {
        // A dropped file cannot supply the default, however high its priority, nor can a plugin
        // without a position source.
        if (!plugin.kept || !plugin.position)
            continue;
        if (!best || plugin.priority > best->priority) {
            best = &plugin;
            // A tie counts only at the top: with priorities 5, 5 and 9, the 9 clears the tie
            // between the first two.
            tie = false;
        } else if (plugin.priority == best->priority && plugin.provider != best->provider) {
            // Files of the same provider at the same priority are no tie, as either gives that
            // provider's source.
            tie = true;
        }
    }
    // No fault is added here; if "geoclue" is missing, reportGeoclue() has already said so.
    if (!best) {
        report->addLine(DoctorReport::Qt, QStringLiteral("default source: none"));
        return;
    }
    report->setValue(DoctorReport::Qt, QStringLiteral("defaultSource"), describe(*best));
    report->addLine(DoctorReport::Qt, QStringLiteral("default source: %1 (priority %2)%3")
                                          .arg(best->provider)
                                          .arg(best->priority)
                                          .arg(tie ? QStringLiteral(", tied with another") : QString()));
    // A tie is a fault even when our plugin is the one found first, since this loop's choice does
    // not bind Qt's.
    if (best->provider != ourKey || tie) {
        report->addFault(DoctorReport::Qt, DoctorReport::PluginClash,
                         QStringLiteral("createDefaultSource gives %1's source (%2, priority %3)%4")
                             .arg(best->provider, best->file)
                             .arg(best->priority)
                             .arg(tie ? QStringLiteral(", at a tie with \"geoclue\"") : QString()));
    }
}
