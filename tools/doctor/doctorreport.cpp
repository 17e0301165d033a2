// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "doctorreport.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The title column: the longest title and a space.
const int titleWidth = 10;

} // namespace

// Lines keep the order of the calls within a layer, but layers may be filled in any order, since
// text() and json() walk the enum. Doctor::start() adds the last fix first, and it is still
// printed last.
void DoctorReport::addLine(Layer layer, const QString &text)
{
    m_sections[layer].lines.append(text);
}

// Faults stay in a list of their own, apart from the lines: status() goes through all of them at
// once, and each keeps the status that json() writes out.
void DoctorReport::addFault(Layer layer, Status status, const QString &text)
{
    m_faults.append({layer, status, text});
}

// Setting the same key again replaces the value. The key "lines" is taken: json() writes the
// section's text lines there.
void DoctorReport::setValue(Layer layer, const QString &key, const QJsonValue &value)
{
    m_sections[layer].values.insert(key, value);
}

// Faults are numbered in the order of the layers, so the lowest number is
// the first layer's.
int DoctorReport::status() const
{
    // FixCame is 0, below every fault, so it serves as "none yet" and the first fault always
    // replaces it. After that the lower number wins: faults 17 and 14 give 14, in whichever order
    // they were added.
    int status = FixCame;
    for (const Fault &fault : m_faults) {
        if (status == FixCame || fault.status < status)
            status = fault.status;
    }
    return status;
}

// A title must stay shorter than titleWidth, or the text after it loses its column; "Providers"
// with 9 characters just leaves one space.
QString DoctorReport::title(Layer layer)
{
    switch (layer) {
    case Bus: return QStringLiteral("Bus");
    case Master: return QStringLiteral("Master");
    case Providers: return QStringLiteral("Providers");
    case Fix: return QStringLiteral("Fix");
    case Qt: return QStringLiteral("Qt");
    case LastFix: return QStringLiteral("Last fix");
    // Listed instead of a default, so that a compiler that checks switches over enums can point
    // out a layer added without a title.
    case LayerCount: break;
    }
    return QString();
}

// These are the object names in the --json output; changing one breaks programs that read it,
// while title() can change freely.
QString DoctorReport::key(Layer layer)
{
    switch (layer) {
    case Bus: return QStringLiteral("bus");
    case Master: return QStringLiteral("master");
    case Providers: return QStringLiteral("providers");
    case Fix: return QStringLiteral("fix");
    case Qt: return QStringLiteral("qt");
    case LastFix: return QStringLiteral("lastFix");
    case LayerCount: break;
    }
    return QString();
}

// Takes an int, as status() returns one. A number without a text gives an empty string, so a new
// Status needs its line here too.
QString DoctorReport::statusText(int status)
{
    switch (status) {
    case FixCame: return QStringLiteral("a fix came");
    case WrongUsage: return QStringLiteral("wrong usage");
    case NoSessionBus: return QStringLiteral("no session bus");
    case NoMaster: return QStringLiteral("no Geoclue 1 master, running or activatable");
    case NoProviderNamed: return QStringLiteral("the master names no provider for these requirements");
    case ProviderSilent: return QStringLiteral("the named provider does not start or does not answer");
    case LocationSwitchedOff: return QStringLiteral("location is switched off (the provider's status: unavailable)");
    case NoSatellites: return QStringLiteral("no satellites seen");
    case SignalsTooWeak: return QStringLiteral("satellites seen, none strong enough for a fix");
    case NoFixInTime: return QStringLiteral("four or more usable satellites, no fix within the time "
                                            "(usually missing assistance or time)");
    case PluginClash: return QStringLiteral("Qt would load another plugin for \"geoclue\", or a "
                                            "higher-ranked plugin takes the default source");
    case FixesStopped: return QStringLiteral("fixes came, then stopped");
    }
    return QString();
}

QString DoctorReport::verdict() const
{
    const int code = status();
    const QString text = statusText(code);
    // Both heads are padded by hand to 10 characters, the width of the title column. A fault is
    // called "Likely" because it is the lowest of perhaps several.
    return code == FixCame ? QStringLiteral("Verdict   0: %1").arg(text)
                           : QStringLiteral("Likely    %1: %2").arg(code).arg(text);
}

// One screen: each section's lines under its title, its faults marked "!",
// cut so that the verdict stays the last of at most MaxLines lines.
QString DoctorReport::text() const
{
    QStringList lines;
    for (int layer = 0; layer < LayerCount; ++layer) {
        QStringList section = m_sections[layer].lines;
        // Faults follow the layer's plain lines, in the order in which they were added.
        for (const Fault &fault : m_faults) {
            if (fault.layer == layer)
                section.append(QStringLiteral("! ") + fault.text);
        }
        // A layer without lines or faults still gets its row, so the six titles always form the
        // same list until the cut below.
        if (section.isEmpty())
            section.append(QStringLiteral("-"));
        for (int i = 0; i < section.size(); ++i) {
            // The title stands on the first line only; the others get a blank head of the same
            // width.
            const QString head = i == 0 ? title(Layer(layer)) : QString();
            lines.append(head.leftJustified(titleWidth) + section.at(i));
        }
    }
    // One line is kept for the verdict, so up to 23 lines pass uncut.
    if (lines.size() > MaxLines - 1) {
        // The note takes a line as well, which leaves 22. With 30 lines, 22 stay, the note says 8
        // more, and the verdict makes 24.
        const int cut = lines.size() - (MaxLines - 2);
        lines = lines.mid(0, MaxLines - 2);
        lines.append(QStringLiteral("%1(%2 more lines: --json has them all)")
                         .arg(QString().leftJustified(titleWidth)).arg(cut));
    }
    lines.append(verdict());
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QByteArray DoctorReport::json() const
{
    QJsonObject document;
    for (int layer = 0; layer < LayerCount; ++layer) {
        // A copy, so adding the lines leaves the stored values as they are and json() can be
        // called again.
        QJsonObject section = m_sections[layer].values;
        section.insert(QStringLiteral("lines"), QJsonArray::fromStringList(m_sections[layer].lines));
        document.insert(key(Layer(layer)), section);
    }
    // All faults go into one list with their layer's key; unlike in text(), they are not mixed
    // into the lines, and nothing is cut.
    QJsonArray faults;
    for (const Fault &fault : m_faults) {
        faults.append(QJsonObject{{QStringLiteral("layer"), key(fault.layer)},
                                  {QStringLiteral("status"), int(fault.status)},
                                  {QStringLiteral("text"), fault.text}});
    }
    // These keys share the top level with the layers' keys, so no layer may be named like one of
    // them.
    document.insert(QStringLiteral("faults"), faults);
    document.insert(QStringLiteral("status"), status());
    document.insert(QStringLiteral("statusText"), statusText(status()));
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
