// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "snapshot.h"

#include "satellitemodel.h"
#include "skyview.h"

#include <QQuickItemGrabResult>

#include <cstdio>

namespace {

const QString noGeoclueHint = QStringLiteral(
    "Is there a Geoclue 1 with a provider on this session bus? `bash tools/demo.sh --snapshot "
    "FILE.png` runs the view against the stand-in replaying a walk.");

} // namespace

// The view is borrowed, not owned, and must outlive this object, since the timer and the grab
// callback both read it later.
Snapshot::Snapshot(SkyView *view, const QString &file, double afterSeconds, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_file(file)
    , m_afterSeconds(afterSeconds)
{
    m_timer.setSingleShot(true);
    // QTimer counts whole milliseconds and the cast truncates, so adding 0.5 rounds to the
    // nearest: 1.2346 s gives 1235.1 and then 1235, not 1234.
    m_timer.setInterval(int(afterSeconds * 1000 + 0.5));
    connect(&m_timer, &QTimer::timeout, this, &Snapshot::take);
}

// Calling this again before the timer fires restarts the full wait.
void Snapshot::start()
{
    m_timer.start();
}

// Runs once the wait is over. The fix is checked before the satellites, so when both are missing
// only the fix is reported.
void Snapshot::take()
{
    const QString within = QStringLiteral("within %1 s").arg(m_afterSeconds);
    if (m_view->fixCount() == 0) {
        finish(NothingArrived, QStringLiteral("no picture: no fix %1 from the position source \"%2\". %3")
                                   .arg(within, SkyView::provider, noGeoclueHint));
        return;
    }
    // Updates without a satellite in view do not count, so a source that sent only empty lists
    // ends here too.
    if (m_view->satellites()->reports() == 0) {
        finish(NothingArrived,
               QStringLiteral("no picture: no satellites %1 from the satellite source \"%2\". %3")
                   .arg(within, SkyView::provider, noGeoclueHint));
        return;
    }
    // Grabbing is asynchronous: the member keeps the result alive after this method returns, or it
    // would be destroyed before `ready` could arrive.
    m_grab = m_view->grab();
    if (!m_grab) {
        finish(NotWritten, QStringLiteral("no picture: the scene is not loaded"));
        return;
    }
    // The lambda reads the member rather than capturing the shared pointer, which would make the
    // result hold a reference to itself.
    connect(m_grab.data(), &QQuickItemGrabResult::ready, this, [this] { write(m_grab->image()); });
}

void Snapshot::write(const QImage &image)
{
    // The explicit format makes the file a PNG whatever its suffix.
    if (image.isNull() || !image.save(m_file, "PNG")) {
        finish(NotWritten, QStringLiteral("cannot write the picture to %1").arg(m_file));
        return;
    }
    finish(Written, QStringLiteral("wrote %1 (%2x%3) after %4 s: %5 fixes, %6 satellite updates, %7 of %8 "
                                   "satellites in use\n%9")
                        .arg(m_file)
                        .arg(image.width())
                        .arg(image.height())
                        .arg(m_afterSeconds)
                        .arg(m_view->fixCount())
                        .arg(m_view->satellites()->reports())
                        .arg(m_view->satellites()->inUseCount())
                        .arg(m_view->satellites()->inViewCount())
                        .arg(m_view->fixText()));
}

// Each outcome of take() and write() ends here. Only success goes to stdout, and the message is
// printed before receivers of finished() run.
void Snapshot::finish(int exitCode, const QString &message)
{
    std::fprintf(exitCode == Written ? stdout : stderr, "geoclue-view: %s\n", message.toUtf8().constData());
    emit finished(exitCode);
}
