// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

// A plain application of the plugin, run by tst_interop as a process of its
// own where the test must see what an application sees: its standard error,
// or a call that blocks. It creates the sources named on its command line
// through Qt's loader (from $GEOCLUE_PLUGIN_DIR only), starts them, and
// prints one line per event on standard output:
//   <ms since start> <position|satellite> started <ms that startUpdates() took>
//   <ms since start> <position|satellite> <event, as SourceUnderTest names it>
//   <ms since start> stopped | destroyed
// With --reports N (N > 0) it stops and destroys the sources once each has
// had N reports and exits with 0; otherwise it runs until it is killed.

#include "sourceundertest.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setLibraryPaths({qEnvironmentVariable("GEOCLUE_PLUGIN_DIR")});

    QStringList arguments = app.arguments().mid(1);
    int wanted = 0;
    const int reportsFlag = arguments.indexOf(QStringLiteral("--reports"));
    if (reportsFlag >= 0 && reportsFlag + 1 < arguments.size()) {
        wanted = arguments.at(reportsFlag + 1).toInt();
        arguments.erase(arguments.begin() + reportsFlag, arguments.begin() + reportsFlag + 2);
    }

    QElapsedTimer clock;
    clock.start();
    const auto print = [&clock](const QString &line) {
        std::printf("%lld %s\n", clock.elapsed(), line.toUtf8().constData());
        std::fflush(stdout);
    };

    std::vector<std::unique_ptr<SourceUnderTest>> sources;
    std::vector<int> reports;
    for (const QString &name : std::as_const(arguments)) {
        const SourceUnderTest::Kind kind = name == QLatin1String("satellite") ? SourceUnderTest::Satellite
                                                                               : SourceUnderTest::Position;
        sources.emplace_back(new SourceUnderTest(kind));
        if (!sources.back()->isValid()) {
            std::fprintf(stderr, "interop-client: Qt's loader has no \"geoclue\" %s source in \"%s\"\n",
                         qPrintable(name), qPrintable(qEnvironmentVariable("GEOCLUE_PLUGIN_DIR")));
            return 1;
        }
    }
    reports.assign(sources.size(), 0);

    // Stopped and destroyed from the event loop, not from a slot of the
    // source's own signal: the way most applications end a source.
    const auto finish = [&] {
        for (auto &source : sources)
            source->stopUpdates();
        print(QStringLiteral("stopped"));
        for (auto &source : sources)
            source->destroy();
        print(QStringLiteral("destroyed"));
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    };
    bool finishing = false;
    const auto finishWhenDone = [&] {
        for (int count : reports) {
            if (wanted <= 0 || count < wanted || finishing)
                return;
        }
        finishing = true;
        QTimer::singleShot(0, &app, finish);
    };

    for (size_t i = 0; i < sources.size(); ++i) {
        SourceUnderTest *source = sources[i].get();
        const QString name = SourceUnderTest::kindName(source->kind());
        QObject::connect(source, &SourceUnderTest::recorded, &app, [&, i, name](const QString &event) {
            print(name + QLatin1Char(' ') + event);
            if (event == QLatin1String("position") || event == QLatin1String("satellites in view")) {
                ++reports[i];
                finishWhenDone();
            }
        });
    }
    for (auto &source : sources) {
        QElapsedTimer call;
        call.start();
        source->startUpdates();
        print(QStringLiteral("%1 started %2").arg(SourceUnderTest::kindName(source->kind()))
                  .arg(call.nsecsElapsed() / 1e6, 0, 'f', 3));
    }
    return app.exec();
}
