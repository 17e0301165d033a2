#!/usr/bin/env bash
# Brings a Debian 12 machine to a working build of the plugin, its tests and tools.
# Safe to run again: it installs only what is missing.
set -euo pipefail

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi

PACKAGES=(
  cmake g++ make
  qtbase5-dev qtpositioning5-dev
  dbus-daemon
  qtdeclarative5-dev-tools qml-module-qtpositioning qml-module-qttest qml-module-qtquick2
  qtdeclarative5-dev fonts-dejavu-core   # the sky view (tools/view/): Qt Quick, its text
  libdbus-1-dev valgrind strace   # benchmarks (bench/run.sh): the emitter's libdbus, callgrind, system calls
  tzdata   # the local-time test's zones
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'; }

missing=()
for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -eq 0 ] && installed libqt5positioning5-plugins &&
   apt-mark showhold | grep -qx libqt5positioning5-plugins; then
  exit 0
fi

apt_updated=
apt_update() {
  if [ -z "$apt_updated" ]; then
    "${SUDO[@]}" apt-get update -qq
    apt_updated=1
  fi
}

# qtpositioning5-dev depends on the distribution's positioning plugins, which
# must never be on a machine that builds and tests this plugin. An empty
# package of that name, at the exact version the archive asks for, satisfies
# the dependency and is held so that apt never replaces it.
PLACEHOLDER=libqt5positioning5-plugins
if installed "$PLACEHOLDER" && dpkg-query -L "$PLACEHOLDER" 2>/dev/null | grep -q '\.so$'; then
  echo "setup: the distribution package $PLACEHOLDER is installed; leaving it alone." >&2
  echo "setup: tests load only this project's build of the plugin regardless." >&2
else
  if ! installed "$PLACEHOLDER"; then
    apt_update
    version=$(apt-cache show qtpositioning5-dev |
              sed -n 's/^Depends:.*libqt5positioning5-plugins (= \([^)]*\)).*/\1/p' | head -n 1)
    if [ -z "$version" ]; then
      echo "setup: cannot read the version of $PLACEHOLDER that qtpositioning5-dev depends on" >&2
      exit 1
    fi
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/pkg/DEBIAN"
    cat >"$work/pkg/DEBIAN/control" <<CONTROL
Package: $PLACEHOLDER
Version: $version
Architecture: $(dpkg --print-architecture)
Multi-Arch: same
Maintainer: qtposition-geoclue developers <nobody@localhost>
Description: empty placeholder for the Qt 5 positioning plugins
 Satisfies the dependency of qtpositioning5-dev without installing
 any positioning plugin.
CONTROL
    dpkg-deb --build --root-owner-group "$work/pkg" "$work/placeholder.deb" >/dev/null
    "${SUDO[@]}" dpkg -i "$work/placeholder.deb" >/dev/null
    echo "setup: installed empty placeholder $PLACEHOLDER $version"
  fi
  if ! apt-mark showhold | grep -qx "$PLACEHOLDER"; then
    "${SUDO[@]}" apt-mark hold "$PLACEHOLDER" >/dev/null
  fi
fi

missing=()
for p in "${PACKAGES[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  apt_update
  echo "setup: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
