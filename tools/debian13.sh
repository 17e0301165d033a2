#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
# Runs a command of the tree (by default the README's test command, `bash
# tools/test.sh`: the suite for Qt 5 and for Qt 6) inside a Debian 13
# (trixie) system, made as a new user would make one: debootstrap
# --variant=minbase from the Debian archive that this machine's apt sources
# name, with build-essential, cmake and git; everything else comes from the
# tree's own tools/setup.sh inside it. Needs root (it asks sudo otherwise).
#
#   tools/debian13.sh [--root DIR] [--keep] [--mirror URL] [--reuse] [-- COMMAND...]
#
# The tree (its files as git lists them: tracked and untracked, less what
# .gitignore ignores, so no build directories) is copied to
# /src/qtposition-geoclue inside, and the Geoclue 1 kit's folder beside the
# tree (../shared) to /src/shared beside it, so that the interop tests find
# the kit at ../shared/geoclue1 as they do here. /proc and /dev (with
# /dev/pts and /dev/shm) are mounted into the system for the command's
# time. The command runs as root in /src/qtposition-geoclue, with a clean
# environment: HOME, PATH, LANG=C.UTF-8, TERM, and CI and GEOCLUE_* from here.
#
# Without --root, the system is made in a temporary directory (in $TMPDIR,
# or /var/tmp: it grows to about 3 GB with both builds) and removed at the
# end, on success, failure or Ctrl-C alike: the processes left in it
# are stopped, everything mounted below it is unmounted, and only then is it
# removed. --root DIR makes it in DIR instead, or reuses the Debian 13
# system made there before (setup then installs only what is missing, and
# build directories in the copy, build*/, are kept, so builds are
# incremental), and keeps it; --keep keeps the temporary one. Either way
# nothing stays mounted.
#
# --reuse checks the tree's licensing as well, before the command: `reuse
# lint` (REUSE.toml and LICENSES/) with Debian 13's reuse, installed inside
# if missing (Debian 12's is too old to read REUSE.toml), on a copy of its
# own of the same files (so no build directory is linted), removed again.
# Its failure fails the run, after the command has run all the same.
#
# The interop tests (label "interop", the plugin against the real Geoclue 1
# of ../shared/geoclue1) run inside Debian 13 too, none left out: the kit's
# GPS provider read Debian 13's gpsd 3.25 wrongly (no satellites) until the
# kit's patch gpsd3-0002, and with it they pass there as on Debian 12.
#
# Examples:
#   bash tools/debian13.sh                                  # both suites, Debian 13
#   bash tools/debian13.sh --reuse                          # the same, and reuse lint (CI)
#   bash tools/debian13.sh -- bash tools/demo.sh --qt6 --count 5
#   bash tools/debian13.sh --root /var/tmp/d13 -- bash tools/test.sh build-qt6 -DGEOCLUE_QT_MAJOR=6
set -euo pipefail

tree=$(cd "$(dirname "$0")/.." && pwd)
suite=trixie
root=
root_arg=
keep=
mirror=
reuse=
command=(bash tools/test.sh)

usage() { sed -n '4,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"; }
die() { echo "debian13: $*" >&2; exit 2; }
say() { echo "debian13: $* ($((SECONDS - started)) s)"; }
started=$SECONDS

while [ $# -gt 0 ]; do
    case $1 in
    --root) [ $# -ge 2 ] || die "--root needs a directory"; root_arg=$2; shift 2 ;;
    --root=*) root_arg=${1#--root=}; shift ;;
    --keep) keep=1; shift ;;
    --mirror) [ $# -ge 2 ] || die "--mirror needs a URL"; mirror=$2; shift 2 ;;
    --mirror=*) mirror=${1#--mirror=}; shift ;;
    --reuse) reuse=1; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; [ $# -gt 0 ] && command=("$@"); break ;;
    *) die "unknown argument $1 (--help tells the usage)" ;;
    esac
done

if [ "$(id -u)" -ne 0 ]; then
    echo "debian13: debootstrap, mount and chroot need root; asking sudo" >&2
    exec sudo --preserve-env=CI,GEOCLUE_REQUIRE_INTEROP,TERM bash "$0" \
        ${root_arg:+--root "$root_arg"} ${keep:+--keep} ${mirror:+--mirror "$mirror"} ${reuse:+--reuse} \
        -- "${command[@]}"
fi

# The Debian archive that this machine's apt sources name: the first URI of
# a deb source whose path ends in /debian (not the security archive).
archive() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && sed -n 's/^URIs:[[:space:]]*//p' "$f" | tr -s ' \t' '\n'
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && sed -n 's/^deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\{0,1\}\([^[:space:]]\+\).*/\2/p' "$f"
    done
}
if [ -z "$mirror" ]; then
    mirror=$(archive | grep -E '^[a-z]+://.*/debian/?$' | head -n 1 || true)
    [ -n "$mirror" ] || die "found no Debian archive in this machine's apt sources; give one with --mirror URL"
fi

# ---- the system's directory, and its teardown

# Mount points at or below $1, deepest first.
mounts_under() {
    awk -v r="$1" '{ m = $2; gsub(/\\040/, " ", m); if (m == r || index(m, r "/") == 1) print m }' \
        /proc/mounts | sort -r -u
}
# Stops the processes whose root is the system (those that the command left
# running, such as a bus daemon), by pid.
stop_inside() {
    local p pids=() _
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$root" ] && pids+=("${p#/proc/}")
    done
    [ ${#pids[@]} -gt 0 ] || return 0
    echo "debian13: stopping what is still running inside: pids ${pids[*]}" >&2
    kill -TERM "${pids[@]}" 2>/dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        for p in "${pids[@]}"; do kill -0 "$p" 2>/dev/null && break; p=; done
        [ -z "$p" ] && return 0
        sleep 0.5
    done
    kill -KILL "${pids[@]}" 2>/dev/null || true
}
# Unmounts everything below the system (what this script mounted, and what an
# interrupted debootstrap may have left); a mount that stays busy is detached.
unmount_all() {
    local m _
    for _ in 1 2 3; do
        [ -n "$(mounts_under "$root")" ] || return 0
        mounts_under "$root" | while IFS= read -r m; do umount "$m" 2>/dev/null || true; done
    done
    mounts_under "$root" | while IFS= read -r m; do umount -l "$m" 2>/dev/null || true; done
    [ -z "$(mounts_under "$root")" ]
}
made_here=
bootlog=
cleanup() {
    local status=$?
    trap - EXIT INT TERM
    [ -z "$bootlog" ] || rm -f "$bootlog"
    [ -n "$root" ] || exit "$status"
    stop_inside
    if ! unmount_all; then
        echo "debian13: still mounted below $root, so it is left as it is:" >&2
        mounts_under "$root" >&2
        exit 1
    fi
    if [ -n "$made_here" ] && [ -z "$keep" ]; then
        rm -rf --one-file-system "$root"
    elif [ -d "$root" ]; then
        echo "debian13: the Debian 13 system is kept in $root (again: --root $root)"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -n "$root_arg" ]; then
    mkdir -p "$root_arg"
    dir=$(cd "$root_arg" && pwd -P)
    [ "$dir" != / ] || die "--root / is this machine"
    if [ -n "$(mounts_under "$dir")" ]; then
        echo "debian13: something is mounted below $dir already:" >&2
        mounts_under "$dir" >&2
        die "unmount it first (umount -R $dir/dev; umount $dir/proc; and any other)"
    fi
    root=$dir
    keep=1
else
    root=$(mktemp -d "${TMPDIR:-/var/tmp}/debian13.XXXXXX")
    root=$(cd "$root" && pwd -P)
    made_here=1
fi

# ---- the system: made once, or the one made before
if [ -f "$root/etc/os-release" ] && [ ! -e "$root/debootstrap" ]; then
    grep -qx "VERSION_CODENAME=$suite" "$root/etc/os-release" ||
        die "$root holds another system than Debian 13 ($suite)"
    say "reusing the Debian 13 system in $root"
elif [ -z "$(ls -A "$root")" ]; then
    if ! command -v debootstrap >/dev/null; then
        say "installing debootstrap"
        apt-get -o DPkg::Lock::Timeout=600 update -qq
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
            --no-install-recommends debootstrap >/dev/null
    fi
    say "making a Debian 13 system in $root (debootstrap $suite)"
    chmod 755 "$root"   # its /: apt's own user (_apt) must reach the files below
    bootlog=$(mktemp "${TMPDIR:-/var/tmp}/debian13-debootstrap.XXXXXX")
    if ! debootstrap --variant=minbase --include=build-essential,cmake,git \
        "$suite" "$root" "$mirror" >"$bootlog" 2>&1; then
        tail -n 30 "$bootlog" >&2
        die "debootstrap failed"
    fi
    rm -f "$bootlog"
    bootlog=
    # Packages installed inside start no services.
    printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
else
    die "$root is neither empty nor a finished Debian 13 system (no etc/os-release, or debootstrap's work is left in it)"
fi
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# ---- the tree and the kit's folder beside it
# The tree's files into <dir>: as git lists them, less deleted ones.
copy_tree() { # dir
    git -C "$tree" ls-files -z --cached --others --exclude-standard |
        (cd "$tree" && while IFS= read -r -d '' f; do
            if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi   # not a deleted one
        done) |
        tar -C "$tree" --null -T - -cf - | tar -C "$1" -xf -
}
src=$root/src/qtposition-geoclue
mkdir -p "$src"
find "$src" -mindepth 1 -maxdepth 1 ! -name 'build*' -exec rm -rf --one-file-system {} +
copy_tree "$src"
rm -rf --one-file-system "$root/src/shared"
if [ -d "$tree/../shared" ]; then
    cp -a "$tree/../shared" "$root/src/shared"
else
    echo "debian13: no ../shared beside the tree: the interop tests will find no kit" >&2
fi

# ---- /proc and /dev, for the command's time
mount -t proc proc "$root/proc"
# rslave: unmounting the copies of /dev's submounts never reaches this machine's.
mount --rbind /dev "$root/dev"
mount --make-rslave "$root/dev"

environment=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8)
[ -n "${TERM:-}" ] && environment+=("TERM=$TERM")
[ -n "${CI:-}" ] && environment+=("CI=$CI")
while IFS= read -r v; do environment+=("$v=${!v}"); done < <(compgen -e | grep '^GEOCLUE_' || true)

inside() { # command...: as root inside, with the clean environment
    chroot "$root" /usr/bin/env -i "${environment[@]}" "$@"
}

reuse_status=0
if [ -n "$reuse" ]; then
    if ! inside sh -c 'command -v reuse' >/dev/null; then
        say "installing reuse inside"
        inside sh -c 'apt-get -o DPkg::Lock::Timeout=600 update -qq &&
            DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
                --no-install-recommends reuse >/dev/null' || die "could not install reuse inside"
    fi
    linted=$root/src/reuse/qtposition-geoclue
    rm -rf --one-file-system "$root/src/reuse"
    mkdir -p "$linted"
    copy_tree "$linted"
    say "reuse lint"
    inside reuse --root /src/reuse/qtposition-geoclue lint >"$root/src/reuse/lint.txt" 2>&1 || reuse_status=$?
    if [ "$reuse_status" -ne 0 ]; then
        cat "$root/src/reuse/lint.txt" >&2
        echo "debian13: reuse lint FAILED (status $reuse_status); the command runs all the same" >&2
    else
        grep -i 'compliant' "$root/src/reuse/lint.txt" | sed 's/^/debian13: /'
    fi
    rm -rf --one-file-system "$root/src/reuse"
fi

say "running inside Debian 13: ${command[*]}"
status=0
# In the background and waited for, so that a signal is acted on at once.
chroot "$root" /usr/bin/env -i "${environment[@]}" \
    /bin/bash -c 'cd /src/qtposition-geoclue && exec "$@"' bash "${command[@]}" <&0 &
wait $! || status=$?
say "the command ended with status $status"
if [ "$status" -eq 0 ] && [ "$reuse_status" -ne 0 ]; then
    say "failing for reuse lint's status $reuse_status"
    exit 1
fi
exit "$status"
