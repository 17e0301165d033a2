// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef GEOCLUEACTIVITY_H
#define GEOCLUEACTIVITY_H

#include <QtCore/QTimer>

#include <functional>

QT_BEGIN_NAMESPACE
class QObject;
QT_END_NAMESPACE

class GeoclueSession;

// What a source does for its application: updates that run, a single
// request that waits for its answer, or both. The source's session listens
// while either lasts, and is given back once neither does. While updates
// run, each spell without reports is an outage, told once.
class GeoclueActivity
{
public:
    // Geoclue's providers report once a second at the most.
    static constexpr int MinimumUpdateInterval = 1000;  // ms
    // The master names no provider until one has reported itself available
    // (a GPS provider does so 0.5 to 1.5 s after it was started), and a GPS
    // reports positions without a fix until it has one. Until the first
    // report, only a wait well beyond that is an outage.
    static constexpr int FirstReportTimeout = 3000;  // ms

    // What becomes of a single request as it is made.
    enum class Request {
        TooShort,  // below the minimum interval: the caller tells a time-out at once
        Waiting,   // one waits already, and its answer answers this one too
        Accepted,  // the source listens for it, then wait() starts its time-out
    };

    // `released` runs whenever the session is given back, for the source to
    // drop what goes with it. The request timer is the source's child.
    GeoclueActivity(QObject *source, GeoclueSession *session, std::function<void()> released);

    bool isRunning() const { return running; }
    bool isRequestWaiting() const { return requestTimer.isActive(); }
    bool isListening() const { return running || requestTimer.isActive(); }
    // Its timeout() is the request's time-out; the source tells it and calls releaseIfIdle().
    QTimer &requestTimeout() { return requestTimer; }

    // startUpdates(): false if updates run already. Every start watches
    // for an outage of its own, whatever the last run told.
    bool start();
    // stopUpdates(): false if updates did not run. A request that waits
    // keeps the session until it ends.
    bool stop();
    // requestUpdate(timeout) before anything is listened for.
    Request request(int timeout, int minimumInterval) const;
    // An accepted request waits this long for its answer.
    void wait(int timeout);
    // Stops the request's time-out: true if a request was waiting.
    bool answer();
    // Gives the session back if neither updates run nor a request waits.
    void releaseIfIdle();

    // True once this spell's outage has been told, or stands told.
    bool isOutageTold() const { return outageTold; }
    // True if an outage is to be told now: updates run, and this spell's
    // has not been told. From now on it has.
    bool beginOutage();
    // The present spell needs no more telling: the caller has told it some
    // other way (an error, or a time-out that the running updates share).
    void outageToldAnyway() { outageTold = true; }
    // A report came: the next spell without one is a new outage.
    void outageOver() { outageTold = false; }

private:
    GeoclueSession *session;
    std::function<void()> released;
    QTimer requestTimer;
    bool running = false;
    bool outageTold = false;
};

#endif // GEOCLUEACTIVITY_H
