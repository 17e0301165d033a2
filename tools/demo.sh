#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
# Installs what is missing, builds, and shows the plugin at work: on a private
# session bus, the stand-in Geoclue replays a walk around a city block
# (tools/track/walk.nmea) and the demo client prints the positions and
# satellites that Qt's positioning module gets through the plugin; with
# --view the sky view shows them in a window, with --snapshot it writes its
# picture to a PNG without a display. --provider NAME has the stand-in speak
# as one of the providers that devices run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=
qt_major=5
track=$root/tools/track/walk.nmea

usage() {
    cat <<USAGE
Usage: tools/demo.sh [--provider NAME] [--speed FACTOR] [--count N] [--loop]
                     [--session-bus] [--idle SECONDS] [--timeout SECONDS]
                     [--build DIR] [--qt6]
       tools/demo.sh --view [--provider NAME] [--speed FACTOR] [--session-bus]
                     [--build DIR]
       tools/demo.sh --snapshot FILE.png [--after SECONDS] [--provider NAME]
                     [--speed FACTOR] [--session-bus] [--build DIR]

Installs what is missing (tools/setup.sh), builds into build/, starts a
private session bus with the stand-in Geoclue replaying $(basename "$track")
(a four-minute walk, one fix a second) and runs build/tools/demo/geoclue-demo
against it. It ends after the track, after --count positions, or on Ctrl-C,
and stops the stand-in and the bus.

  --provider NAME    the stand-in speaks as that provider: documented (the
                     default: Geoclue as documented), gpsd3 (GPSd3, as on Nemo
                     and PinePhone ports), hybris (Jolla's Hybris provider),
                     hybris-community (the community's Hybris provider), mls
                     (the MLS cell/Wi-Fi provider: a coarse position every
                     10 s of the walk, no speed, no satellites, so that
                     --snapshot says none came)
  --speed FACTOR     replay that many times as fast (default 5: under a minute)
  --count N          stop after N positions
  --loop             replay the track again and again (until --count or Ctrl-C)
  --session-bus      no stand-in, no private bus: the Geoclue 1 on your own
                     session bus, if there is one
  --idle SECONDS     end when no position came for that long (default: from
                     the speed, 2 s or more; never with --session-bus)
  --timeout SECONDS  give up when the first position takes longer (default 10)
  --build DIR        build there instead of build/
  --qt6              the plugin and the client built for Qt 6, into build-qt6/
                     unless --build says otherwise (default: Qt 5)
  --view             the sky view (build/tools/view/geoclue-view) in a window
                     instead of printed lines: the fix, a sky plot and signal
                     bars of the satellites, the track; the walk replays again
                     and again until the window is closed or Ctrl-C
  --snapshot FILE    the sky view without a display (offscreen): write its
                     picture to FILE (PNG) and exit; non-zero, saying what,
                     when no fix or no satellites came by then
  --after SECONDS    with --snapshot: take the picture that long after the
                     view started (default 15)
  --help             this text
USAGE
}

speed=5
provider=documented
loop=
session_bus=
client_args=()
idle=
view=
snapshot=
after=
while [ $# -gt 0 ]; do
    case $1 in
        --speed) speed=${2:?--speed needs a factor}; shift 2 ;;
        --provider) provider=${2:?--provider needs a name}; shift 2 ;;
        --count|--timeout) client_args+=("$1" "${2:?$1 needs a value}"); shift 2 ;;
        --idle) idle=${2:?--idle needs seconds}; shift 2 ;;
        --build) build=$(mkdir -p "${2:?--build needs a folder}" && cd "$2" && pwd); shift 2 ;;
        --loop) loop=--loop; shift ;;
        --session-bus) session_bus=1; shift ;;
        --view) view=1; shift ;;
        --snapshot) snapshot=${2:?--snapshot needs a file}; shift 2 ;;
        --after) after=${2:?--after needs seconds}; shift 2 ;;
        --qt6) qt_major=6; shift ;;
        --help|-h) usage; exit 0 ;;
        *) echo "demo: unknown flag $1" >&2; usage >&2; exit 1 ;;
    esac
done

case $provider in
    documented|gpsd3|hybris|hybris-community|mls) ;;
    *) echo "demo: --provider takes documented, gpsd3, hybris, hybris-community or mls, not $provider" >&2
       exit 1 ;;
esac
if [ -n "$session_bus" ] && [ "$provider" != documented ]; then
    echo "demo: --provider is the stand-in's; with --session-bus your own Geoclue 1 speaks for itself" >&2
    exit 1
fi
# How the stand-in speaks, in the demo's words.
as_provider=
[ "$provider" != documented ] && as_provider=" as the $provider provider"
if [ -n "$view" ] && [ -n "$snapshot" ]; then
    echo "demo: --view shows a window, --snapshot writes a file: one or the other" >&2
    exit 1
fi
if [ -n "$after" ] && [ -z "$snapshot" ]; then
    echo "demo: --after goes with --snapshot" >&2
    exit 1
fi
if [ -n "$view" ] && [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: --view needs a desktop (neither DISPLAY nor WAYLAND_DISPLAY is set); --snapshot FILE.png works without one" >&2
    exit 1
fi
targets=(geoclue-demo geoclue-standin)
[ -n "$view$snapshot" ] && targets=(geoclue-view geoclue-standin)
case $snapshot in
    ''|/*) ;;
    *) snapshot=$PWD/$snapshot ;;
esac

if [ -z "$build" ]; then
    if [ "$qt_major" = 6 ]; then build=$root/build-qt6; else build=$root/build; fi
fi

bash "$root/tools/setup.sh"
echo "demo: building for Qt $qt_major into $build ..."
log=$(mktemp "${TMPDIR:-/tmp}/geoclue-demo-build.XXXXXX")
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGEOCLUE_QT_MAJOR="$qt_major" &&
       cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "demo: the build failed" >&2
    exit 1
fi
rm -f "$log"

if [ -n "$view$snapshot" ]; then
    client=$build/tools/view/geoclue-view
    view_args=()
    if [ -n "$snapshot" ]; then
        view_args=(--snapshot "$snapshot" --after "${after:-15}")
        export QT_QPA_PLATFORM=offscreen
    else
        # The private bus comes with a runtime folder of its own; a Wayland
        # display named relative to the desktop's stays reachable this way.
        case ${WAYLAND_DISPLAY:-/} in
            /*) ;;
            *) export WAYLAND_DISPLAY=${XDG_RUNTIME_DIR:-/run/user/$(id -u)}/$WAYLAND_DISPLAY ;;
        esac
        loop=--loop
    fi
    if [ -n "$session_bus" ]; then
        echo "demo: the sky view of the Geoclue 1 on your session bus, through the plugin."
        QT_PLUGIN_PATH=$build/plugins "$client" "${view_args[@]}"
        exit
    fi
    if [ -n "$snapshot" ]; then
        echo "demo: the sky view of the walk around Bebelplatz, Berlin ($(basename "$track")), replayed at ${speed}x$as_provider on a private session bus; the picture after ${after:-15} s goes to $snapshot."
    else
        echo "demo: the sky view of the walk around Bebelplatz, Berlin ($(basename "$track")), replayed at ${speed}x$as_provider again and again on a private session bus; close the window or Ctrl-C to stop."
    fi
    DEMO_CLIENT=$client "$root/tests/private-bus.sh" "$root/tools/demo-session.sh" "$build" \
        --personality "$provider" --replay "$track" --speed "$speed" $loop -- "${view_args[@]}"
    exit
fi

if [ -n "$session_bus" ]; then
    [ -n "$idle" ] && client_args+=(--idle "$idle")
    echo "demo: positions and satellites from the Geoclue 1 on your session bus, through the plugin; Ctrl-C stops."
    QT_PLUGIN_PATH=$build/plugins "$build/tools/demo/geoclue-demo" --session-bus "${client_args[@]}"
    exit
fi

# A replay slower than real time has its fixes further apart; the MLS
# provider's come every ten seconds of the walk, the others' every second.
if [ -z "$idle" ]; then
    gap=1
    [ "$provider" = mls ] && gap=10
    idle=$(awk -v s="$speed" -v g="$gap" 'BEGIN { i = 3 * g / s; if (i < 2) i = 2; printf "%.1f", i }' 2>/dev/null || echo 2)
fi
client_args+=(--idle "$idle")
echo "demo: a four-minute walk around Bebelplatz, Berlin ($(basename "$track")), replayed at ${speed}x by the stand-in Geoclue$as_provider on a private session bus; geoclue-demo prints what Qt gets through the plugin. Ctrl-C stops."
"$root/tests/private-bus.sh" "$root/tools/demo-session.sh" "$build" \
    --personality "$provider" --replay "$track" --speed "$speed" $loop -- "${client_args[@]}"
