// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "democlient.h"

#include "reportformat.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaEnum>
#include <QStringList>

#include <cstdio>

namespace {

// Prints the position and satellite reports of one provider as lines of text until a count, a
// time-out, a position error or an interrupt ends the run. createSources must succeed before
// start, which uses both sources unchecked, connects their signals and then begins updates.
// Incoming reports are counted and printed, while two timers watch for a missing first position
// and for a gap after the latest one. Every ending goes through finish, which stops timers and
// sources and emits the exit code; satellite errors only cause a warning.
const QString provider = QStringLiteral("geoclue");

// The satellite source clears its lists after this long without a report;
// longer than a replay's second at normal speed, so none is cleared between two.
const int satelliteIntervalMs = 3000;

int milliseconds(double seconds)
{
    // The cast truncates, so adding 0.5 rounds to the nearest millisecond: 0.0016 s gives 2.1,
    // hence 2 and not 1. This holds for values from zero up.
    return int(seconds * 1000 + 0.5);
}

// The sources' Error enums are declared the old way (Q_ENUMS) in Qt 5, so by name.
QString errorName(const QMetaObject &source, int value)
{
    const QMetaEnum errors = source.enumerator(source.indexOfEnumerator("Error"));
    const char *name = errors.valueToKey(value);
    // valueToKey returns null for a value the enum doesn't name; the number then stands in.
    return name ? QString::fromLatin1(name) : QString::number(value);
}

} // namespace

DemoClient::DemoClient(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    // Both timers are only set up here. A zero interval would fire at once, so the code that
    // starts them first checks that the option is above 0.
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(milliseconds(options.idleSeconds));
    connect(&m_idleTimer, &QTimer::timeout, this, &DemoClient::idle);
    m_firstTimer.setSingleShot(true);
    m_firstTimer.setInterval(milliseconds(options.timeoutSeconds));
    connect(&m_firstTimer, &QTimer::timeout, this, &DemoClient::firstPositionTimedOut);
}

bool DemoClient::createSources(QString *why)
{
    // Null when the plugin can't be loaded. The client is the parent, so it owns whichever source
    // was created, even if the other failed.
    m_positions = QGeoPositionInfoSource::createSource(provider, this);
    m_satellites = QGeoSatelliteInfoSource::createSource(provider, this);
    if (m_positions && m_satellites)
        return true;
    *why = missingPluginReason();
    return false;
}

void DemoClient::start()
{
    connect(m_positions, &QGeoPositionInfoSource::positionUpdated, this,
            &DemoClient::positionUpdated);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 reports a time-out as the error UpdateTimeoutError.
    connect(m_positions, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error error) {
        if (error == QGeoPositionInfoSource::UpdateTimeoutError)
            positionTimedOut();
        else
            positionError(error);
    });
    connect(m_satellites, &QGeoSatelliteInfoSource::errorOccurred, this, [this](QGeoSatelliteInfoSource::Error error) {
        // Satellite time-outs are dropped, and the Qt 5 branch likewise leaves that signal
        // unconnected.
        if (error != QGeoSatelliteInfoSource::UpdateTimeoutError)
            satelliteError(error);
    });
#else
    connect(m_positions, &QGeoPositionInfoSource::updateTimeout, this,
            &DemoClient::positionTimedOut);
    // In Qt 5 error is also the name of the getter, so the overload must be picked by its
    // argument.
    connect(m_positions, QOverload<QGeoPositionInfoSource::Error>::of(&QGeoPositionInfoSource::error),
            this, &DemoClient::positionError);
    connect(m_satellites, QOverload<QGeoSatelliteInfoSource::Error>::of(&QGeoSatelliteInfoSource::error),
            this, &DemoClient::satelliteError);
#endif
    connect(m_satellites, &QGeoSatelliteInfoSource::satellitesInViewUpdated, this,
            &DemoClient::satellitesInViewUpdated);
    connect(m_satellites, &QGeoSatelliteInfoSource::satellitesInUseUpdated, this,
            &DemoClient::satellitesInUseUpdated);

    for (const QString &line : ReportFormat::legend())
        print(line);
    if (m_options.timeoutSeconds > 0)
        m_firstTimer.start();
    // Updates begin only after all signals are connected and the legend is out, so no report is
    // missed or printed above it.
    m_satellites->setUpdateInterval(satelliteIntervalMs);
    m_positions->startUpdates();
    m_satellites->startUpdates();
}

void DemoClient::interrupt()
{
    finish(QStringLiteral("stopped (%1).").arg(tally()), Done);
}

void DemoClient::positionUpdated(const QGeoPositionInfo &info)
{
    if (m_finished)
        return;
    m_firstTimer.stop();
    ++m_positionCount;
    print(ReportFormat::position(info));
    // A count of 0 means no limit; with 3, the third position is still printed before the run
    // ends.
    if (m_options.count > 0 && m_positionCount >= m_options.count) {
        finish(QStringLiteral("shown %1 positions, as asked (%2).").arg(m_positionCount).arg(tally()),
               Done);
    } else if (m_options.idleSeconds > 0) {
        // Starting a running timer restarts it: with 5 s idle and positions at 0 s and 3 s, it
        // fires at 8 s. Before the first position it isn't running.
        m_idleTimer.start();
    }
}

// The source also times out while the master has no provider yet, before
// the first position; only a gap afterwards is news.
void DemoClient::positionTimedOut()
{
    if (m_positionCount > 0 && !m_finished)
        warn(QStringLiteral("the position source has no fix for now"));
}

void DemoClient::positionError(QGeoPositionInfoSource::Error error)
{
    // Ends the run with NoPositions even if positions were shown earlier.
    finish(QStringLiteral("the position source failed: %1").arg(errorName(QGeoPositionInfoSource::staticMetaObject, error)),
           NoPositions);
}

// The source reports the satellites in view first, then those in use.
void DemoClient::satellitesInViewUpdated(const QList<QGeoSatelliteInfo> &satellites)
{
    // Only kept here; satellitesInUseUpdated prints both lists as one report.
    m_inView = satellites;
}

void DemoClient::satellitesInUseUpdated(const QList<QGeoSatelliteInfo> &satellites)
{
    if (m_finished)
        return;
    // An empty view is printed once until satellites return, and isn't counted: views of 0, 0, 4
    // and 0 satellites print three reports and count one.
    if (m_inView.isEmpty()) {
        if (!m_noneInViewShown)
            print(ReportFormat::satellites(m_inView, satellites));
        m_noneInViewShown = true;
        return;
    }
    m_noneInViewShown = false;
    ++m_satelliteCount;
    print(ReportFormat::satellites(m_inView, satellites));
}

void DemoClient::satelliteError(QGeoSatelliteInfoSource::Error error)
{
    warn(QStringLiteral("the satellite source reports an error: %1").arg(errorName(QGeoSatelliteInfoSource::staticMetaObject, error)));
}

void DemoClient::idle()
{
    finish(QStringLiteral("no position for %1 s: the end of the track (%2).")
               .arg(m_options.idleSeconds)
               .arg(tally()),
           Done);
}

void DemoClient::firstPositionTimedOut()
{
    finish(QStringLiteral("no position within %1 s; giving up.").arg(m_options.timeoutSeconds),
           NoPositions);
}

void DemoClient::finish(const QString &message, int exitCode)
{
    if (m_finished)
        return;
    // Set before anything is stopped or emitted, so a call that comes back in during those steps
    // returns early and finished is emitted only once.
    m_finished = true;
    m_idleTimer.stop();
    m_firstTimer.stop();
    m_positions->stopUpdates();
    m_satellites->stopUpdates();
    if (exitCode == Done)
        print(message);
    else
        warn(message);
    emit finished(exitCode);
}

QString DemoClient::tally() const
{
    return QStringLiteral("%1 positions, %2 satellite updates").arg(m_positionCount).arg(m_satelliteCount);
}

QString DemoClient::missingPluginReason()
{
    const QString pluginPath = qEnvironmentVariable("QT_PLUGIN_PATH");
    QStringList found = QGeoPositionInfoSource::availableSources();
    // One arg call with all strings replaces the markers in a single pass, so a "%1" within a path
    // stays as it is.
    return QStringLiteral("Qt's loader has no position plugin \"%1\".\n"
                          "It looked in the \"position\" folder of: %2\n"
                          "QT_PLUGIN_PATH is %3; a build of this project has the plugin in "
                          "<build>/plugins/position, so QT_PLUGIN_PATH=<build>/plugins.\n"
                          "Position sources it did find: %4.")
        .arg(provider, QCoreApplication::libraryPaths().join(QStringLiteral(", ")),
             pluginPath.isEmpty() ? QStringLiteral("not set")
                                  : QStringLiteral("\"%1\"").arg(pluginPath),
             found.isEmpty() ? QStringLiteral("none") : found.join(QStringLiteral(", ")));
}

// Line by line, also into a pipe, so that a reader sees each report as it comes.
void DemoClient::print(const QString &line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

void DemoClient::warn(const QString &line)
{
    std::fprintf(stderr, "geoclue-demo: %s\n", line.toUtf8().constData());
}
