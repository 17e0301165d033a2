// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "fixwatch.h"

#include "reportformat.h"

#include <QCoreApplication>
#include <QGeoSatelliteInfoSource>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace {

// Watches the plugin's two sources for a limited time and turns what came into report lines,
// values and faults. create() gets the sources, start() runs them, and the slots only gather
// counts, times and the latest lists until stop() is reached through the deadline, an interrupt or
// the destructor. The state goes from Idle to WaitingForFix, to FollowingFix with the first fix,
// and to Done, where it stays. report() reads only what was gathered, so it works after the
// sources are deleted, and it needs stop() first for the watched time.
const QString providerName = QStringLiteral("geoclue");

QString seconds(qint64 ms)
{
    // Dividing by 1000.0 keeps the tenths: 1449 ms gives "1.4 s".
    return QString::number(ms / 1000.0, 'f', 1) + QStringLiteral(" s");
}

// NaN marks a value that the fix does not carry, so a speed of 0 stays different from no speed.
// The callers test for it with isnan().
double attribute(const QGeoPositionInfo &info, QGeoPositionInfo::Attribute which)
{
    return info.hasAttribute(which) ? info.attribute(which) : qQNaN();
}

// JSON has no NaN; a missing value is written as null, and its key stays in the object.
QJsonValue number(double value)
{
    return std::isnan(value) ? QJsonValue() : QJsonValue(value);
}

} // namespace

FixWatch::FixWatch(QObject *parent)
    : QObject(parent)
{
    m_deadline.setSingleShot(true);
    // The time limit ends the watch through the same stop() as an interrupt, so there is one place
    // that gives the sources back.
    connect(&m_deadline, &QTimer::timeout, this, &FixWatch::stop);
}

FixWatch::~FixWatch()
{
    // Covers a watcher destroyed while it still runs, and sources that were created but never
    // started.
    stop();
}

bool FixWatch::create(QGeoPositionInfoSource::PositioningMethods methods, QString *problem)
{
    m_position = QGeoPositionInfoSource::createSource(providerName, this);
    // May be null: the watch then goes on with positions alone, and each later use tests for it.
    m_satellites = QGeoSatelliteInfoSource::createSource(providerName, this);
    // Only a missing position source is a failure. The state stays Idle, by which Doctor::finish()
    // knows that there is no watch to report.
    if (!m_position) {
        *problem = QStringLiteral("Qt's loader gives no position source for \"geoclue\" (plugin path: %1)")
                       .arg(QCoreApplication::libraryPaths().join(QLatin1Char(':')));
        return false;
    }
    // Set before the updates start, so that the source knows the wanted methods from its first
    // request on.
    m_position->setPreferredPositioningMethods(methods);
    connectSources();
    return true;
}

void FixWatch::connectSources()
{
    connect(m_position, &QGeoPositionInfoSource::positionUpdated, this, &FixWatch::positionUpdated);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 renamed the error signal and reports time-outs through it as UpdateTimeoutError; Qt 5
    // has a signal of its own for them, connected below. Both ways end in positionTimedOut().
    connect(m_position, &QGeoPositionInfoSource::errorOccurred, this,
            [this](QGeoPositionInfoSource::Error error) { positionError(error); });
#else
    // In Qt 5 error is both a getter and a signal, so the overload has to be picked by its
    // argument.
    connect(m_position, QOverload<QGeoPositionInfoSource::Error>::of(&QGeoPositionInfoSource::error), this,
            [this](QGeoPositionInfoSource::Error error) { positionError(error); });
    connect(m_position, &QGeoPositionInfoSource::updateTimeout, this, &FixWatch::positionTimedOut);
#endif
    if (m_satellites) {
        connect(m_satellites, &QGeoSatelliteInfoSource::satellitesInViewUpdated, this, &FixWatch::satellitesInView);
        connect(m_satellites, &QGeoSatelliteInfoSource::satellitesInUseUpdated, this, &FixWatch::satellitesInUse);
    }
}

void FixWatch::start(int timeoutMs, const QElapsedTimer &since)
{
    // Makes a second start, or one without a position source, do nothing; finished() is not
    // emitted then.
    if (m_state != State::Idle || !m_position)
        return;
    // State, clock and deadline are set before the sources start, because positionUpdated() relies
    // on all three and a source may report from within startUpdates().
    m_state = State::WaitingForFix;
    // This clock was started by the caller, before its probes. Fix times and the watched time
    // therefore include the probes, while the deadline counts from here.
    m_since = since;
    m_deadline.start(timeoutMs);
    m_position->startUpdates();
    if (m_satellites)
        m_satellites->startUpdates();
}

// Once: the sources give their references back as they stop and go.
void FixWatch::stop()
{
    if (m_state == State::Done)
        return;
    const bool started = m_state != State::Idle;
    // Set first, so that a call back into stop() returns at once: finished() leads to
    // Doctor::finish(), which calls it again.
    m_state = State::Done;
    m_deadline.stop();
    m_watchedMs = started ? m_since.elapsed() : 0;
    if (m_position && started)
        m_position->stopUpdates();
    if (m_satellites && started)
        m_satellites->stopUpdates();
    // Deletes the senders of the position and satellite signals, so stop() must not be called from
    // the slots connected to them; those shorten the deadline instead.
    delete m_position;
    m_position = nullptr;
    delete m_satellites;
    m_satellites = nullptr;
    // A watch that never started ends silently, with a watched time of 0.
    if (started)
        emit finished();
}

void FixWatch::positionUpdated(const QGeoPositionInfo &info)
{
    if (m_state == State::Done || !info.coordinate().isValid())
        return;
    // A source may begin with the fix stored by an earlier run, which proves nothing about this
    // one. An update equal to it in place and time is passed over, but once only and only before
    // the first counted fix; the same place with a new time counts.
    if (m_fixes == 0 && !m_storedFixCame && m_storedFix.coordinate().isValid()
        && info.coordinate() == m_storedFix.coordinate() && info.timestamp() == m_storedFix.timestamp()) {
        m_storedFixCame = true;
        return;
    }
    ++m_fixes;
    m_lastFix = info;
    // A new fix ends an outage, so only one that lasts to the end of the watch becomes a fault.
    m_stoppedAfterFix = false;
    // Negative stands for "no fix yet", here and in the report functions.
    if (m_firstFixMs < 0) {
        m_firstFixMs = m_since.elapsed();
        m_state = State::FollowingFix;
        // After the first fix the watch goes on for FollowMs, but never past the original limit:
        // with 800 ms left and a longer FollowMs it ends after those 800 ms. The lower bound of 0
        // is for the -1 that remainingTime() gives when the timer is not running.
        m_deadline.start(int(qMin<qint64>(FollowMs, qMax<qint64>(0, m_deadline.remainingTime()))));
    }
}

// Before the first fix a time-out is the wait for it; after, an outage.
void FixWatch::positionTimedOut()
{
    if (m_state != State::FollowingFix)
        return;
    m_stoppedAfterFix = true;
    // The time when the source told of the outage, not that of the last fix; a further time-out
    // moves it on.
    m_stoppedMs = m_since.elapsed();
}

void FixWatch::positionError(int error)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (error == QGeoPositionInfoSource::UpdateTimeoutError) {
        // Returns here because a time-out is not a closed source and must not set m_closed.
        positionTimedOut();
        return;
    }
#endif
    if (error == QGeoPositionInfoSource::ClosedError) {
        // Stays set for the rest of the watch, even when fixes come later. Other errors are
        // ignored and show only through the fixes that fail to come.
        m_closed = true;
        if (m_state == State::FollowingFix) {
            m_stoppedAfterFix = true;
            m_stoppedMs = m_since.elapsed();
        }
    }
}

void FixWatch::satellitesInView(const QList<QGeoSatelliteInfo> &satellites)
{
    // The list is replaced with each update, while the values below sum up the whole watch.
    m_inView = satellites;
    int usable = 0;
    for (const QGeoSatelliteInfo &satellite : satellites) {
        // Set inside the loop, so an empty list does not count as having seen satellites, and a
        // later empty list does not undo it.
        m_satellitesSeen = true;
        m_bestSignal = qMax(m_bestSignal, satellite.signalStrength());
        if (satellite.signalStrength() >= UsableSignal)
            ++usable;
    }
    // The most usable satellites in one update, not a sum: updates with 3, 5 and 2 give 5. Only
    // satellites received together can make a fix.
    m_mostUsable = qMax(m_mostUsable, usable);
}

void FixWatch::satellitesInUse(const QList<QGeoSatelliteInfo> &satellites)
{
    m_inUse = satellites;
}

void FixWatch::report(DoctorReport *report) const
{
    // The fix line comes before the satellite line because the report keeps the order in which
    // lines are added.
    reportFix(report);
    reportSatellites(report);
    reportFaults(report);
}

// "first fix after 1.4 s: 60.169900 N 24.938400 E ±24.0 m, 1.3 m/s, heading 87°"
void FixWatch::reportFix(DoctorReport *report) const
{
    // Set before the early return, so these three are in the JSON without a fix too; firstFixMs is
    // then negative and "last" is absent.
    report->setValue(DoctorReport::Fix, QStringLiteral("watchedMs"), m_watchedMs);
    report->setValue(DoctorReport::Fix, QStringLiteral("fixes"), m_fixes);
    report->setValue(DoctorReport::Fix, QStringLiteral("firstFixMs"), m_firstFixMs);
    if (m_firstFixMs < 0) {
        report->addLine(DoctorReport::Fix, QStringLiteral("no fix in %1").arg(seconds(m_watchedMs)));
        return;
    }
    // The values are those of the latest fix counted, while m_firstFixMs belongs to the first.
    const QGeoCoordinate c = m_lastFix.coordinate();
    const double accuracy = attribute(m_lastFix, QGeoPositionInfo::HorizontalAccuracy);
    const double speed = attribute(m_lastFix, QGeoPositionInfo::GroundSpeed);
    const double heading = attribute(m_lastFix, QGeoPositionInfo::Direction);
    report->setValue(DoctorReport::Fix, QStringLiteral("last"),
                     QJsonObject{{QStringLiteral("latitude"), c.latitude()},
                                 {QStringLiteral("longitude"), c.longitude()},
                                 {QStringLiteral("altitude"), number(c.altitude())},
                                 {QStringLiteral("horizontalAccuracy"), number(accuracy)},
                                 {QStringLiteral("speed"), number(speed)},
                                 {QStringLiteral("heading"), number(heading)}});
    // coordinate() pads its numbers for columns; simplified() reduces the runs of spaces to one
    // for use within a sentence.
    QStringList parts{ReportFormat::coordinate(c).simplified()};
    parts.append(std::isnan(accuracy) ? QStringLiteral("accuracy unknown") : ReportFormat::accuracy(accuracy));
    parts.append(std::isnan(speed) ? QStringLiteral("no speed") : ReportFormat::speed(speed));
    parts.append(std::isnan(heading) ? QStringLiteral("no heading")
                                     : QStringLiteral("heading ") + ReportFormat::heading(heading));
    report->addLine(DoctorReport::Fix, QStringLiteral("first fix %1 after the start: %2; %3 fix(es) in %4")
                                           .arg(seconds(m_firstFixMs), parts.join(QStringLiteral(", ")))
                                           .arg(m_fixes)
                                           .arg(seconds(m_watchedMs)));
}

// "satellites 6 in use of 8 in view: G 6/8; best 45 dB-Hz, 8 at 25 dB-Hz or more"
void FixWatch::reportSatellites(DoctorReport *report) const
{
    QStringList systems;
    QJsonObject bySystem;
    // For 6 GPS satellites in use of 8 in view this adds "G 6/8". Systems with none in either list
    // are skipped.
    for (const QGeoSatelliteInfo::SatelliteSystem system : ReportFormat::systems()) {
        int inView = 0;
        int inUse = 0;
        for (const QGeoSatelliteInfo &satellite : m_inView)
            inView += satellite.satelliteSystem() == system;
        for (const QGeoSatelliteInfo &satellite : m_inUse)
            inUse += satellite.satelliteSystem() == system;
        if (inView == 0 && inUse == 0)
            continue;
        systems.append(QStringLiteral("%1 %2/%3").arg(ReportFormat::systemLetter(system)).arg(inUse).arg(inView));
        bySystem.insert(ReportFormat::systemName(system),
                        QJsonObject{{QStringLiteral("inUse"), inUse}, {QStringLiteral("inView"), inView}});
    }
    // The first two are the sizes of the latest lists; the last three cover the whole watch. So
    // inView can be 0 while seen is true.
    report->setValue(DoctorReport::Fix, QStringLiteral("satellites"),
                     QJsonObject{{QStringLiteral("inView"), int(m_inView.size())},
                                 {QStringLiteral("inUse"), int(m_inUse.size())},
                                 {QStringLiteral("bySystem"), bySystem},
                                 {QStringLiteral("seen"), m_satellitesSeen},
                                 {QStringLiteral("bestSignal"), m_bestSignal},
                                 {QStringLiteral("mostUsable"), m_mostUsable}});
    if (!m_satellitesSeen) {
        report->addLine(DoctorReport::Fix, QStringLiteral("no satellites in view"));
        return;
    }
    report->addLine(DoctorReport::Fix, QStringLiteral("satellites %1 in use of %2 in view (in use/in view: %3); "
                                                      "best %4 dB-Hz, at most %5 at %6 dB-Hz or more")
                                           .arg(m_inUse.size())
                                           .arg(m_inView.size())
                                           .arg(systems.join(QStringLiteral(", ")))
                                           .arg(m_bestSignal)
                                           .arg(m_mostUsable)
                                           .arg(UsableSignal));
}

void FixWatch::reportFaults(DoctorReport *report) const
{
    // No return here: the faults below are added as well. As DoctorReport::status() takes the
    // lowest number, 14 for the closed source wins over 15 to 17 and 19.
    if (m_closed)
        report->addFault(DoctorReport::Fix, DoctorReport::LocationSwitchedOff,
                         QStringLiteral("the position source tells ClosedError: location switched off"));
    // Once a fix has come, weak or missing satellites are no fault, since the position may come
    // from elsewhere; only an outage that lasted still counts.
    if (m_firstFixMs >= 0) {
        if (m_stoppedAfterFix)
            report->addFault(DoctorReport::Fix, DoctorReport::FixesStopped,
                             QStringLiteral("fixes stopped at %1, %2 after the first")
                                 .arg(seconds(m_stoppedMs), seconds(m_stoppedMs - m_firstFixMs)));
        return;
    }
    // From here on there was no fix, and the cases narrow down the cause: nothing received,
    // nothing strong enough, too few at once, or enough without result.
    if (!m_satellitesSeen) {
        report->addFault(DoctorReport::Fix, DoctorReport::NoSatellites,
                         QStringLiteral("no fix and no satellites seen in %1").arg(seconds(m_watchedMs)));
    } else if (m_mostUsable == 0) {
        report->addFault(DoctorReport::Fix, DoctorReport::SignalsTooWeak,
                         QStringLiteral("every signal below %1 dB-Hz (best %2)").arg(UsableSignal).arg(m_bestSignal));
    } else if (m_mostUsable < 4) {
        report->addFault(DoctorReport::Fix, DoctorReport::SignalsTooWeak,
                         QStringLiteral("only %1 satellite(s) at %2 dB-Hz or more; a fix needs 4")
                             .arg(m_mostUsable)
                             .arg(UsableSignal));
    } else {
        report->addFault(DoctorReport::Fix, DoctorReport::NoFixInTime,
                         QStringLiteral("%1 usable satellites, no fix in %2: assistance data or the time missing?")
                             .arg(m_mostUsable)
                             .arg(seconds(m_watchedMs)));
    }
}
