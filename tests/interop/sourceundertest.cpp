// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "sourceundertest.h"

#include "positionfailurespy.h"
#include "satellitefailurespy.h"

#include <QtCore/QMetaEnum>
#include <QtPositioning/QGeoPositionInfoSource>
#include <QtPositioning/QGeoSatelliteInfoSource>

namespace {

// Turns what one Qt positioning source emits into an ordered list of strings, with the data kept
// beside it. The constructor asks Qt's loader for the source and connects its signals to lambdas
// that store any payload and then call record(), which logs the event and passes it on. At most
// one of the two source pointers is set, so start, stop and request calls reach that source, or do
// nothing if the loader had none or destroy() has run. The recorded lists survive destroy().
const QString ProviderName = QStringLiteral("geoclue");

template <typename Source>
QString errorEvent(typename Source::Error error)
{
    const QMetaObject &meta = Source::staticMetaObject;
    // valueToKey() gives null for a value the enum does not list; the event then carries the
    // number, as in "error 42".
    const char *key = meta.enumerator(meta.indexOfEnumerator("Error")).valueToKey(error);
    return QLatin1String("error ") + (key ? QString::fromLatin1(key) : QString::number(error));
}

} // namespace

SourceUnderTest::SourceUnderTest(Kind kind, QObject *parent)
    : QObject(parent),
      m_kind(kind)
{
    // No parent: the test decides when the source goes, as destroy() shows.
    if (kind == Position) {
        m_position = QGeoPositionInfoSource::createSource(ProviderName, nullptr);
        // Both pointers stay null here, which is what isValid() reports to the caller.
        if (!m_position)
            return;
        connect(m_position, &QGeoPositionInfoSource::positionUpdated, this,
                [this](const QGeoPositionInfo &fix) {
                    // Stored before the event is recorded, so a slot on recorded() already finds
                    // this fix in fixes().
                    m_fixes.append(fix);
                    record(QStringLiteral("position"));
                });
        // Named as Qt 5 names them, whichever Qt tells them.
        auto *failures = new PositionFailureSpy(m_position, this);
        connect(failures, &PositionFailureSpy::timedOut, this, [this] { record(QStringLiteral("updateTimeout")); });
        connect(failures, &PositionFailureSpy::failed, this,
                [this](QGeoPositionInfoSource::Error error) { record(errorEvent<QGeoPositionInfoSource>(error)); });
    } else {
        m_satellite = QGeoSatelliteInfoSource::createSource(ProviderName, nullptr);
        if (!m_satellite)
            return;
        connect(m_satellite, &QGeoSatelliteInfoSource::satellitesInViewUpdated, this,
                [this](const QList<QGeoSatelliteInfo> &list) {
                    satellites(QStringLiteral("satellites in view"), list, &m_inView);
                });
        connect(m_satellite, &QGeoSatelliteInfoSource::satellitesInUseUpdated, this,
                [this](const QList<QGeoSatelliteInfo> &list) {
                    satellites(QStringLiteral("satellites in use"), list, &m_inUse);
                });
        auto *failures = new SatelliteFailureSpy(m_satellite, this);
        connect(failures, &SatelliteFailureSpy::timedOut, this, [this] { record(QStringLiteral("requestTimeout")); });
        connect(failures, &SatelliteFailureSpy::failed, this,
                [this](QGeoSatelliteInfoSource::Error error) { record(errorEvent<QGeoSatelliteInfoSource>(error)); });
    }
}

SourceUnderTest::~SourceUnderTest()
{
    // The source has no parent to delete it. Done here, while the lists still exist, so a signal
    // emitted during deletion can still be recorded.
    destroy();
}

QString SourceUnderTest::kindName(Kind kind)
{
    // hungMaster() passes this word to the client as its argument and looks for it in the client's
    // output, so both programs depend on the spelling.
    return kind == Position ? QStringLiteral("position") : QStringLiteral("satellite");
}

SourceUnderTest::Kind SourceUnderTest::kind() const
{
    return m_kind;
}

bool SourceUnderTest::isValid() const
{
    return m_position || m_satellite;
}

QGeoPositionInfoSource *SourceUnderTest::positionSource() const
{
    return m_position;
}

QGeoSatelliteInfoSource *SourceUnderTest::satelliteSource() const
{
    return m_satellite;
}

void SourceUnderTest::startUpdates()
{
    if (m_position)
        m_position->startUpdates();
    if (m_satellite)
        m_satellite->startUpdates();
}

void SourceUnderTest::stopUpdates()
{
    if (m_position)
        m_position->stopUpdates();
    if (m_satellite)
        m_satellite->stopUpdates();
}

void SourceUnderTest::requestUpdate(int timeout)
{
    if (m_position)
        m_position->requestUpdate(timeout);
    if (m_satellite)
        m_satellite->requestUpdate(timeout);
}

void SourceUnderTest::destroy()
{
    // Deleting null does nothing, so a second call is harmless. Pointers handed out earlier by
    // positionSource() or satelliteSource() dangle from here on.
    delete m_position;
    m_position = nullptr;
    delete m_satellite;
    m_satellite = nullptr;
}

QStringList SourceUnderTest::events() const
{
    return m_events;
}

QStringList SourceUnderTest::eventsSince(int count) const
{
    // The count is an earlier events().size(): with 5 events now and 3 then, the last two are
    // returned.
    return m_events.mid(count);
}

QList<QGeoPositionInfo> SourceUnderTest::fixes() const
{
    return m_fixes;
}

QList<QList<QGeoSatelliteInfo>> SourceUnderTest::satellitesInView() const
{
    return m_inView;
}

QList<QList<QGeoSatelliteInfo>> SourceUnderTest::satellitesInUse() const
{
    return m_inUse;
}

void SourceUnderTest::record(const QString &event)
{
    // Appended before the signal, so a directly connected slot sees this event in events().
    m_events.append(event);
    emit recorded(event);
}

void SourceUnderTest::satellites(const QString &which, const QList<QGeoSatelliteInfo> &list,
                                 QList<QList<QGeoSatelliteInfo>> *lists)
{
    // Empty lists are kept too, so each list has its event; reportMismatch() pairs the two
    // histories by index.
    lists->append(list);
    record(list.isEmpty() ? QLatin1String("no ") + which : which);
}
