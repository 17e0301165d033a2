#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
# Brings a Debian 12 or Debian 13 machine to a working build of the plugin, its
# tests and tools. Safe to run again: it installs only what is missing.
set -euo pipefail

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi

PACKAGES=(
  cmake g++ make
  qtbase5-dev qtpositioning5-dev
  dbus-daemon
  qtdeclarative5-dev-tools qml-module-qtpositioning qml-module-qttest qml-module-qtquick2
  qtdeclarative5-dev fonts-dejavu-core   # the sky view (tools/view/): Qt Quick, its text
  libdbus-1-dev valgrind strace   # benchmarks (bench/run.sh): the emitter's libdbus, callgrind, system calls
  tzdata   # the local-time test's zones (right/ ones: RIGHT_ZONES below)
  man-db groff-base   # the man pages' check (tests/doctor/man-test.sh)
  # The Qt 6 build (-DGEOCLUE_QT_MAJOR=6); qt6-declarative-dev-tools has Qt 6's qmltestrunner.
  qt6-base-dev qt6-positioning-dev qt6-declarative-dev qt6-declarative-dev-tools
  qml6-module-qtpositioning qml6-module-qttest qml6-module-qtquick
  qml6-module-qtquick-window qml6-module-qtqml-workerscript  # QtTest's and QtQuick's imports
)

# tools/package-test.sh (tools/setup.sh --packaging): building the Debian
# packages and the RPM, lintian, and the tree's archive; for the RPM's
# debuginfo split and its check elfutils (eu-strip), cpio and file; and
# debootstrap for the throwaway system the Debian packages are installed in.
if [ "${1:-}" = --packaging ]; then
  PACKAGES+=(debhelper dpkg-dev fakeroot lintian rpm git elfutils cpio file debootstrap)
fi

# Each -dev package above that depends on the distribution's positioning
# plugins, and that plugins package.
PLACEHOLDERS=(
  "qtpositioning5-dev libqt5positioning5-plugins"
  "qt6-positioning-dev libqt6positioning6-plugins"
)

# The local-time tests read right/ zones too. Debian 12's tzdata has them;
# from Debian 13 on they are in tzdata-legacy, installed where tzdata lacks them.
RIGHT_ZONE=/usr/share/zoneinfo/right/UTC
RIGHT_ZONES=tzdata-legacy

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

missing=()
for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
held() { apt-mark showhold | grep -qx "$1"; }
all_held=1
for pair in "${PLACEHOLDERS[@]}"; do
  set -- $pair
  { installed "$2" && held "$2"; } || all_held=
done
if [ ${#missing[@]} -eq 0 ] && [ -n "$all_held" ] && [ -e "$RIGHT_ZONE" ]; then
  exit 0
fi

APT=(apt-get -o DPkg::Lock::Timeout=600)

apt_updated=
apt_update() {
  if [ -z "$apt_updated" ]; then
    "${SUDO[@]}" "${APT[@]}" update -qq
    apt_updated=1
  fi
}

# The positioning -dev packages depend on the distribution's positioning
# plugins, which must never be on a machine that builds and tests this plugin.
# An empty package of that name, at the exact version the archive asks for,
# satisfies the dependency and is held so that apt never replaces it. It goes
# in before the -dev package, so that apt never picks the real one.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
placeholder() {
  local dev=$1 name=$2
  if installed "$name" && dpkg-query -L "$name" 2>/dev/null | grep -q '\.so$'; then
    echo "setup: the distribution package $name is installed; leaving it alone." >&2
    echo "setup: tests load only this project's build of the plugin regardless." >&2
    return
  fi
  if ! installed "$name"; then
    apt_update
    local version
    version=$(apt-cache show "$dev" |
              sed -n "s/^Depends:.*$name (= \([^)]*\)).*/\1/p" | head -n 1)
    if [ -z "$version" ]; then
      echo "setup: cannot read the version of $name that $dev depends on" >&2
      exit 1
    fi
    mkdir -p "$work/$name/DEBIAN"
    cat >"$work/$name/DEBIAN/control" <<CONTROL
Package: $name
Version: $version
Architecture: $(dpkg --print-architecture)
Multi-Arch: same
Maintainer: qtposition-geoclue developers <nobody@localhost>
Description: empty placeholder for Qt's positioning plugins
 Satisfies the dependency of $dev without installing
 any positioning plugin.
CONTROL
    dpkg-deb --build --root-owner-group "$work/$name" "$work/$name.deb" >/dev/null
    DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" "${APT[@]}" install -y -qq "$work/$name.deb" >/dev/null
    echo "setup: installed empty placeholder $name $version"
  fi
  held "$name" || "${SUDO[@]}" apt-mark hold "$name" >/dev/null
}
for pair in "${PLACEHOLDERS[@]}"; do
  placeholder $pair
done

missing=()
for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  apt_update
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" "${APT[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# tzdata is in now: where its zones lack right/, they come from tzdata-legacy.
if [ ! -e "$RIGHT_ZONE" ] && ! installed "$RIGHT_ZONES"; then
  apt_update
  echo "setup: installing $RIGHT_ZONES (tzdata has no right/ zones here)"
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" "${APT[@]}" install -y -qq --no-install-recommends "$RIGHT_ZONES" >/dev/null
fi
