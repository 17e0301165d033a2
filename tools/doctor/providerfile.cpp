// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "providerfile.h"

#include "geocluenames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Reads the key files that describe Geoclue 1 providers and judges whether a provider fits a
// client's requirements. readFolder() calls read() for each file, and read() fills the plain
// fields that suits() later compares with a level and a set of resource flags. Problems are not
// raised as errors: a file that cannot be used stays in the list with readable false, and suits()
// then refuses it.
const QString interfacePrefix = QStringLiteral("org.freedesktop.Geoclue.");

QStringList listOf(const QString &value)
{
    QStringList items;
    // Lists may end in a separator: "a;b;" splits into three parts, and the empty last one is
    // dropped.
    for (const QString &item : value.split(QLatin1Char(';'))) {
        if (!item.trimmed().isEmpty())
            items.append(item.trimmed());
    }
    return items;
}

QString shortInterface(QString interface)
{
    return interface.startsWith(interfacePrefix) ? interface.mid(interfacePrefix.size()) : interface;
}

} // namespace

// A tiny key file reader: QSettings would read the ';' of a list as a
// comment and lose the rest of the line.
ProviderFile ProviderFile::read(const QString &filePath)
{
    ProviderFile file;
    // Set before the file is opened, so a file that cannot be opened can still be named in a
    // report.
    file.fileName = QFileInfo(filePath).fileName();
    QFile in(filePath);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return file;
    bool inGroup = false;
    while (!in.atEnd()) {
        const QString line = QString::fromUtf8(in.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each header switches the group on or off, so keys ahead of the first header or in
            // another group are ignored.
            inGroup = line == QLatin1String("[Geoclue Provider]");
            continue;
        }
        // The first '=' divides the line; later ones stay in the value.
        const int equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals < 0 || line.startsWith(QLatin1Char('#')))
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Name"))
            file.name = value;
        else if (key == QLatin1String("Service"))
            file.service = value;
        else if (key == QLatin1String("Path"))
            file.path = value;
        else if (key == QLatin1String("Accuracy"))
            file.accuracy = value;
        else if (key == QLatin1String("Requires"))
            file.requirements = listOf(value);
        else if (key == QLatin1String("Provides"))
            file.provides = listOf(value);
        else if (key == QLatin1String("Interfaces")) {
            // Appends, so a repeated Interfaces line adds to the list, whereas for the other keys
            // the last line wins.
            for (const QString &interface : listOf(value))
                file.interfaces.append(shortInterface(interface));
        }
    }
    // Being readable means having a Service. A file that opens but lacks one, or lacks the group,
    // counts as unreadable too.
    file.readable = !file.service.isEmpty();
    return file;
}

bool ProviderFile::suits(int level, int resources) const
{
    static const QStringList levels{QStringLiteral("none"), QStringLiteral("country"), QStringLiteral("region"),
                                    QStringLiteral("locality"), QStringLiteral("postalcode"),
                                    QStringLiteral("street"), QStringLiteral("detailed")};
    // A name's place is its level: "street" is 5, which suits level 5 but not 6. A missing or
    // unknown accuracy gives -1 and fails even at level 0.
    if (levels.indexOf(accuracy.toLower()) < level)
        return false;
    // Needs other than these three do not rule a provider out.
    for (const QString &need : requirements) {
        if ((need == QLatin1String("RequiresNetwork") && !(resources & GeoclueNames::NetworkResource))
            || (need == QLatin1String("RequiresCell") && !(resources & GeoclueNames::CellResource))
            || (need == QLatin1String("RequiresGPS") && !(resources & GeoclueNames::GpsResource)))
            return false;
    }
    return readable;
}

QList<ProviderFile> ProviderFile::readFolder(const QString &folder)
{
    QList<ProviderFile> files;
    const QDir dir(folder);
    // A folder that does not exist gives an empty list.
    for (const QString &name : dir.entryList({QStringLiteral("*.provider")}, QDir::Files, QDir::Name))
        files.append(read(dir.filePath(name)));
    return files;
}
