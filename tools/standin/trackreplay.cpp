// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "trackreplay.h"

#include "geoclue.h"
#include "sentencepipe.h"
#include "standinservice.h"

#include <QDateTime>
#include <QNmeaPositionInfoSource>
#include <QtNumeric>

namespace {

// Qt reckons an accuracy as twice the DOP times this error, so HDOP × 5 m.
const double userEquivalentRangeError = 2.5;

// A client asking for a report has its signal subscriptions in place; one
// that only started positioning gets the time its provider's announcement
// (20 ms later) and its subscriptions take.
const int leadInAfterRequestMs = 200;
const int leadInAfterStartMs = 1000;

// Qt's reader hands out an epoch's fix when the next epoch's sentences come,
// or some 20 ms after the last sentence; after the last epoch this is ample.
const int drainMs = 100;

// A log without dates gives times of day only: those are reported as now.
int secondsSinceEpoch(const QDateTime &time)
{
    return int(time.isValid() ? time.toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch());
}

double attribute(const QGeoPositionInfo &info, QGeoPositionInfo::Attribute which)
{
    return info.hasAttribute(which) ? info.attribute(which) : qQNaN();
}

} // namespace

TrackReplay::TrackReplay(const NmeaTrack &track, StandInService *service, QObject *parent)
    : QObject(parent)
    , m_track(track)
    , m_service(service)
{
    m_startTimer.setSingleShot(true);
    connect(&m_startTimer, &QTimer::timeout, this, &TrackReplay::begin);
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_stepTimer, &QTimer::timeout, this, &TrackReplay::replayDue);
    m_drainTimer.setSingleShot(true);
    m_drainTimer.setInterval(drainMs);
    connect(&m_drainTimer, &QTimer::timeout, this, &TrackReplay::endLap);
}

void TrackReplay::setSpeed(double factor)
{
    m_speed = factor;
}

void TrackReplay::setLoop(bool loop)
{
    m_loop = loop;
}

// Until the track begins, the provider knows nothing: fields 0.
void TrackReplay::arm()
{
    m_service->setPositionReport(Geoclue::position(0, 0, 0, 0, 0, 0, qQNaN(), qQNaN()));
    m_service->setVelocityReport({0, 0, 0.0, 0.0, 0.0});
    m_cadence.reset();
    m_service->setSatelliteReport(Geoclue::satellite(0, {}, {}));
    connect(m_service, &StandInService::callReceived, this, &TrackReplay::callReceived);
}

// The track begins when the first client is ready for it, so that it sees
// the track from its first fix.
void TrackReplay::callReceived(const QString &member)
{
    if (member == QLatin1String("GetPosition") || member == QLatin1String("GetVelocity")
        || member == QLatin1String("GetSatellite") || member == QLatin1String("GetLastSatellite"))
        scheduleStart(leadInAfterRequestMs);
    else if (member == QLatin1String("PositionStart"))
        scheduleStart(leadInAfterStartMs);
}

void TrackReplay::scheduleStart(int leadInMs)
{
    if (m_clock.isValid())
        return;
    if (!m_startTimer.isActive() || m_startTimer.remainingTime() > leadInMs)
        m_startTimer.start(leadInMs);
}

void TrackReplay::begin()
{
    disconnect(m_service, &StandInService::callReceived, this, &TrackReplay::callReceived);
    m_clock.start();
    m_lapStartMs = 0;
    startLap();
}

// A fresh reader for every lap: the track's times start over.
void TrackReplay::startLap()
{
    delete m_reader;
    delete m_pipe;
    m_pipe = new SentencePipe(this);
    m_reader = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode, this);
    m_reader->setUserEquivalentRangeError(userEquivalentRangeError);
    m_reader->setDevice(m_pipe);
    connect(m_reader, &QGeoPositionInfoSource::positionUpdated, this,
            &TrackReplay::positionUpdated);
    m_reader->startUpdates();
    m_next = 0;
    scheduleNext();
}

void TrackReplay::scheduleNext()
{
    const qint64 due = m_lapStartMs + qint64(m_track.epochs()[m_next].offsetMs / m_speed);
    m_stepTimer.start(int(qBound(qint64(0), due - m_clock.elapsed(), qint64(24 * 3600 * 1000))));
}

void TrackReplay::replayDue()
{
    replay(m_next);
    if (++m_next < m_track.epochs().size())
        scheduleNext();
    else
        m_drainTimer.start();
}

void TrackReplay::endLap()
{
    flushSatellites(0);
    if (!m_loop) {
        emit finished();
        return;
    }
    const qint64 lapMs = m_track.epochs().last().offsetMs + m_track.lastIntervalMs();
    m_lapStartMs += qint64(lapMs / m_speed);
    startLap();
}

// Reading the epoch's first sentence makes Qt's reader hand out the fix of
// the epoch before; epochs older still had no fix.
void TrackReplay::replay(int epoch)
{
    flushSatellites(1);
    m_unanswered.enqueue(epoch);
    m_pipe->feed(m_track.epochs()[epoch].sentences);
}

// Epochs without a fix send their satellites alone, in order.
void TrackReplay::flushSatellites(int keep)
{
    while (m_unanswered.size() > keep)
        sendSatellites(m_track.epochs()[m_unanswered.dequeue()]);
}

// Each epoch's satellites go out after its position.
void TrackReplay::positionUpdated(const QGeoPositionInfo &info)
{
    int found = 0;
    while (found < m_unanswered.size()) {
        const QDateTime time = m_track.epochs()[m_unanswered[found]].time;
        if (!time.isValid() || time == info.timestamp())
            break;
        ++found;
    }
    if (found == m_unanswered.size()) {
        sendFix(info);
        return;
    }
    for (int i = 0; i < found; ++i)
        sendSatellites(m_track.epochs()[m_unanswered.dequeue()]);
    sendFix(info);
    sendSatellites(m_track.epochs()[m_unanswered.dequeue()]);
}

// Both are the provider's answers to GetPosition and GetVelocity from then
// on; which of them go out as signals, and in which order, is the
// personality's cadence.
void TrackReplay::sendFix(const QGeoPositionInfo &info)
{
    const int timestamp = secondsSinceEpoch(info.timestamp());
    const QGeoCoordinate coordinate = info.coordinate();
    const bool hasAltitude = coordinate.type() == QGeoCoordinate::Coordinate3D;
    const QVariantList position = Geoclue::position(
        GeoclueNames::Latitude | GeoclueNames::Longitude | (hasAltitude ? GeoclueNames::Altitude : 0),
        timestamp, coordinate.latitude(), coordinate.longitude(),
        hasAltitude ? coordinate.altitude() : 0.0, GeoclueNames::DetailedAccuracy,
        attribute(info, QGeoPositionInfo::HorizontalAccuracy),
        attribute(info, QGeoPositionInfo::VerticalAccuracy));
    m_service->setPositionReport(position);

    const double speed = attribute(info, QGeoPositionInfo::GroundSpeed);
    const double direction = attribute(info, QGeoPositionInfo::Direction);
    const double climb = attribute(info, QGeoPositionInfo::VerticalSpeed);
    const int velocityFields = (qIsNaN(speed) ? 0 : GeoclueNames::Speed)
                               | (qIsNaN(direction) ? 0 : GeoclueNames::Direction)
                               | (qIsNaN(climb) ? 0 : GeoclueNames::Climb);
    // Geoclue gives speed in knots, as RMC does; Qt's reader gives m/s.
    const QVariantList velocity{velocityFields, timestamp, qIsNaN(speed) ? 0.0 : speed * 3600 / 1852,
                                qIsNaN(direction) ? 0.0 : direction, qIsNaN(climb) ? 0.0 : climb};
    m_service->setVelocityReport(velocity);

    const Personality &personality = m_service->personality();
    const QVariantList spokenPosition = personality.position(position);
    const QVariantList spokenVelocity = personality.velocity(velocity);
    const QVector<FixCadence::Report> reports =
        m_cadence.reportsOf(personality.replayCadence(), QString(), spokenPosition, spokenVelocity,
                            qint64(timestamp) * 1000);
    for (const FixCadence::Report report : reports)
        emitFix(report, spokenPosition, spokenVelocity);
}

void TrackReplay::emitFix(FixCadence::Report report, const QVariantList &position,
                          const QVariantList &velocity)
{
    if (report == FixCadence::Report::Position)
        emitFromProvider(Geoclue::positionInterface,
                         QLatin1String(GeoclueNames::PositionChangedMember), position);
    else
        emitFromProvider(Geoclue::velocityInterface,
                         QLatin1String(GeoclueNames::VelocityChangedMember), velocity);
}

void TrackReplay::sendSatellites(const NmeaTrack::Epoch &epoch)
{
    if (!epoch.hasSatellites)
        return;
    const QVariantList satellites =
        Geoclue::satellite(secondsSinceEpoch(epoch.time), epoch.usedPrns, epoch.inView);
    m_service->setSatelliteReport(satellites);
    const Personality &personality = m_service->personality();
    if (personality.sendsSatellites())
        emitFromProvider(Geoclue::satelliteInterface,
                         QLatin1String(GeoclueNames::SatelliteChangedMember),
                         personality.satellites(satellites));
}

// A provider name removed through the control interface simply stays silent.
void TrackReplay::emitFromProvider(const QString &interface, const QString &member,
                                   const QVariantList &args)
{
    const ProviderInfo provider = m_service->personalityProvider();
    m_service->emitSignal(provider.service, provider.path, interface, member, args, nullptr);
}
