// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "geoclueactivity.h"

#include "geocluesession.h"

#include <utility>

// Tracks two independent reasons to listen, the running flag and the active request timer.
// request() only judges; the caller then starts the timer with wait(). Neither stop() nor answer()
// gives the session back, so releaseIfIdle() has to follow them.
GeoclueActivity::GeoclueActivity(QObject *source, GeoclueSession *session, std::function<void()> released)
    : session(session),
      released(std::move(released)),
      requestTimer(source)
{
    // A request's time-out is the caller's: it must not end early.
    requestTimer.setObjectName(QStringLiteral("requestTimer"));
    // A single-shot timer is already inactive when timeout() is emitted, so releaseIfIdle() no
    // longer counts the request.
    requestTimer.setSingleShot(true);
    requestTimer.setTimerType(Qt::PreciseTimer);
}

bool GeoclueActivity::start()
{
    if (running)
        return false;
    running = true;
    outageTold = false;
    return true;
}

bool GeoclueActivity::stop()
{
    if (!running)
        return false;
    running = false;
    return true;
}

GeoclueActivity::Request GeoclueActivity::request(int timeout, int minimumInterval) const
{
    // A timeout of 0 is exempt from the minimum: with 1000, 500 is too short but 0 passes.
    if (timeout != 0 && timeout < minimumInterval)
        return Request::TooShort;
    if (requestTimer.isActive())
        return Request::Waiting;
    return Request::Accepted;
}

void GeoclueActivity::wait(int timeout)
{
    requestTimer.start(timeout);
}

bool GeoclueActivity::answer()
{
    const bool waited = requestTimer.isActive();
    requestTimer.stop();
    return waited;
}

void GeoclueActivity::releaseIfIdle()
{
    if (isListening())
        return;
    released();
    session->setListening(false);
}

bool GeoclueActivity::beginOutage()
{
    if (!running || outageTold)
        return false;
    outageTold = true;
    return true;
}
