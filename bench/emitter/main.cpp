// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "benchemitter.h"

#include <cstdio>
#include <cstring>
#include <string>

// bench-emitter: the benchmarks' position provider on the session bus.
// Prints "ready." once it owns its name. Exit codes: 0 after Quit, 1 bad
// command line, 2 no bus or the bus went away, 3 name taken.
int main(int argc, char *argv[])
{
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0;
        std::fprintf(help ? stdout : stderr,
                     "usage: bench-emitter\n"
                     "Owns %s on the session bus and emits Geoclue reports when asked\n"
                     "through local.Bench at /local/Bench (Run, Ack, References, AnswerPosition,\n"
                     "SetSatellites, LastRun, Ping, Quit).\n",
                     BenchEmitter::serviceName());
        return help ? 0 : 1;
    }

    BenchEmitter emitter;
    std::string error;
    if (!emitter.start(&error)) {
        std::fprintf(stderr, "bench-emitter: %s\n", error.c_str());
        return error.rfind("no session bus", 0) == 0 ? 2 : 3;
    }
    std::fputs("ready.\n", stdout);
    std::fflush(stdout);
    return emitter.exec();
}
