// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "doctor.h"

#include "geocluenames.h"
#include "lastfixfile.h"
#include "pluginscan.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>

#include <cstdio>

namespace {

// The longest wait for the master to name its provider: a GPS provider is
// named once it is up, a second or so after the start.
const int namingWaitMs = 5000;

} // namespace

Doctor::Doctor(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_probe(&m_report)
{
    connect(&m_watch, &FixWatch::finished, this, &Doctor::finish);
}

void Doctor::start()
{
    m_since.start();
    // Before the doctor's own fix can replace it.
    LastFixFile::report(&m_report, QDateTime::currentDateTimeUtc());
    PluginScan::report(PluginScan::scan(), &m_report);
    if (probeGeoclue() && !m_interrupted)
        watchFix();
    else
        finish();
}

// False when there is nothing for the plugin to talk to.
bool Doctor::probeGeoclue()
{
    if (!m_probe.checkBus()) {
        m_report.addLine(DoctorReport::Master, QStringLiteral("not asked: no bus"));
        m_report.addLine(DoctorReport::Fix, QStringLiteral("not watched: no bus"));
        return false;
    }
    if (!m_probe.checkMaster()) {
        m_report.addLine(DoctorReport::Providers, QStringLiteral("not asked: no master"));
        m_report.addLine(DoctorReport::Fix, QStringLiteral("not watched: no master"));
        return false;
    }
    m_probe.checkProviders(m_options.requirements, qMin(m_options.timeoutMs, namingWaitMs));
    return true;
}

QGeoPositionInfoSource::PositioningMethods Doctor::methods() const
{
    const int resources = m_options.requirements.resources;
    if (resources == GeoclueNames::GpsResource)
        return QGeoPositionInfoSource::SatellitePositioningMethods;
    if (!(resources & GeoclueNames::GpsResource))
        return QGeoPositionInfoSource::NonSatellitePositioningMethods;
    return QGeoPositionInfoSource::AllPositioningMethods;
}

void Doctor::watchFix()
{
    QString problem;
    m_watch.setStoredFix(LastFixFile::read(LastFixFile::path()));
    if (!m_watch.create(methods(), &problem)) {
        m_report.addFault(DoctorReport::Fix, DoctorReport::PluginClash, problem);
        finish();
        return;
    }
    m_watch.start(m_options.timeoutMs, m_since);
}

void Doctor::interrupt()
{
    m_interrupted = true;
    if (m_watch.state() == FixWatch::State::Idle)
        return; // the probes end the run themselves
    m_watch.stop();
}

void Doctor::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    const bool watched = m_watch.state() != FixWatch::State::Idle;
    m_watch.stop();
    if (watched)
        m_watch.report(&m_report);
    if (m_interrupted)
        m_report.addLine(DoctorReport::Fix, QStringLiteral("interrupted"));
    m_probe.release();
    // A blocking call behind the plugin's last messages: they have left the
    // process once it is answered.
    if (QDBusConnection::sessionBus().isConnected()) {
        QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                           QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    }
    const QByteArray out = m_options.json ? m_report.json() : m_report.text().toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    emit finished(m_report.status());
}
