// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "satellitemodel.h"

#include "qtcompat.h"
#include "reportformat.h"

#include <QMetaEnum>
#include <QVariantMap>

#include <utility>

namespace {

// The satellite source clears its lists after this long without a report;
// longer than a replay's second at normal speed, so none is cleared between two.
const int updateIntervalMs = 3000;

// A missing angle becomes 0.0, so that QML gets a number in either case. As 0 is also a real angle
// (due north, or the horizon), the "placed" entry tells the two apart.
QVariant angle(const QGeoSatelliteInfo &satellite, QGeoSatelliteInfo::Attribute which)
{
    return satellite.hasAttribute(which) ? QVariant(satellite.attribute(which)) : QVariant(0.0);
}

} // namespace

SatelliteModel::SatelliteModel(const QString &provider, QObject *parent)
    : QObject(parent)
    , m_source(QGeoSatelliteInfoSource::createSource(provider, this))
{
    // createSource gives null when no plugin offers the provider. The model stays usable then: its
    // source name is empty, start does nothing and no list arrives.
    if (!m_source)
        return;
    connect(m_source, &QGeoSatelliteInfoSource::satellitesInViewUpdated, this,
            &SatelliteModel::inViewUpdated);
    connect(m_source, &QGeoSatelliteInfoSource::satellitesInUseUpdated, this,
            &SatelliteModel::inUseUpdated);
    connect(m_source, QtCompat::satelliteErrorSignal(), this, &SatelliteModel::failed);
}

QString SatelliteModel::sourceName() const
{
    return m_source ? m_source->sourceName() : QString();
}

// The letters come from the same function as each satellite's "system" entry, so a legend built
// from this list matches them.
QVariantList SatelliteModel::systems()
{
    QVariantList systems;
    const QList<QGeoSatelliteInfo::SatelliteSystem> known = ReportFormat::systems();
    for (QGeoSatelliteInfo::SatelliteSystem system : known) {
        systems.append(QVariantMap{
            {QStringLiteral("letter"), ReportFormat::systemLetter(system)},
            {QStringLiteral("name"), ReportFormat::systemName(system)},
        });
    }
    return systems;
}

void SatelliteModel::start()
{
    if (!m_source)
        return;
    m_source->setUpdateInterval(updateIntervalMs);
    m_source->startUpdates();
}

// The source reports the satellites in view first, then those in use.
void SatelliteModel::inViewUpdated(const QList<QGeoSatelliteInfo> &satellites)
{
    // Only stored, with no signal: the in-use list still belongs to the previous report, and the
    // entries are rebuilt once the new one comes.
    m_inView = satellites;
}

// Completes a report: joins the stored list in view with this one and rebuilds the entries from
// scratch. A satellite in use but not in view gets no entry.
void SatelliteModel::inUseUpdated(const QList<QGeoSatelliteInfo> &satellites)
{
    m_inUse = satellites;
    m_satellites.clear();
    for (const QGeoSatelliteInfo &satellite : std::as_const(m_inView)) {
        m_satellites.append(QVariantMap{
            {QStringLiteral("identifier"), satellite.satelliteIdentifier()},
            {QStringLiteral("elevation"), angle(satellite, QGeoSatelliteInfo::Elevation)},
            {QStringLiteral("azimuth"), angle(satellite, QGeoSatelliteInfo::Azimuth)},
            {QStringLiteral("placed"), satellite.hasAttribute(QGeoSatelliteInfo::Elevation)
                                           && satellite.hasAttribute(QGeoSatelliteInfo::Azimuth)},
            {QStringLiteral("signalStrength"), satellite.signalStrength()},
            {QStringLiteral("inUse"), isInUse(satellite)},
            {QStringLiteral("system"), ReportFormat::systemLetter(satellite.satelliteSystem())},
        });
    }
    // Empty lists, such as those the source sends when it clears them, do not count as reports.
    if (!m_inView.isEmpty())
        ++m_reports;
    // An error text stays until satellites are in view again; an emptied list does not remove it.
    if (!m_errorText.isEmpty() && !m_inView.isEmpty()) {
        m_errorText.clear();
        emit errorTextChanged();
    }
    emit satellitesChanged();
}

// The Error enum is declared the old way (Q_ENUMS), so by name.
void SatelliteModel::failed(QGeoSatelliteInfoSource::Error error)
{
    const QMetaObject &meta = QGeoSatelliteInfoSource::staticMetaObject;
    // valueToKey returns null for a value the enum does not list; the text then shows the number
    // instead.
    const char *name = meta.enumerator(meta.indexOfEnumerator("Error")).valueToKey(error);
    m_errorText = QStringLiteral("satellite source error: %1")
                      .arg(name ? QString::fromLatin1(name) : QString::number(error));
    emit errorTextChanged();
}

bool SatelliteModel::isInUse(const QGeoSatelliteInfo &satellite) const
{
    for (const QGeoSatelliteInfo &used : m_inUse) {
        // The identifier alone is not enough, since two systems may use the same number: a GPS 5
        // in use must not mark a satellite 5 of another system.
        if (used.satelliteIdentifier() == satellite.satelliteIdentifier()
            && used.satelliteSystem() == satellite.satelliteSystem())
            return true;
    }
    return false;
}
