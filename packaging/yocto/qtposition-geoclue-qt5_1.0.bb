# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
#
# The Geoclue 1 position plugin for Qt 5 Positioning, for a layer beside
# meta-qt5. CI checks this file without BitBake (tools/packaging/recipe-check.sh):
# each setting is one line, NAME = "value" or NAME += "value".
#
# Priority: Qt 6's own Geoclue 2 plugin ranks 1000, so a distribution that
# runs Geoclue 1 builds this plugin at 1001 (the same for its Qt 5 and Qt 6
# builds), and its applications' default source (createDefaultSource(), a
# QML PositionSource without a name) is this plugin's. An application that
# asks for "geoclue" by name finds it at any priority.

SUMMARY = "Qt 5 Positioning plugin for the Geoclue 1 location service"
DESCRIPTION = "A position-source plugin for Qt 5 Positioning that takes positions, velocities and satellites from the Geoclue 1 master service on the D-Bus session bus, under the provider name geoclue."
HOMEPAGE = "https://git.example.org/qtposition-geoclue"
SECTION = "libs"
LICENSE = "LGPL-2.1-or-later"
LIC_FILES_CHKSUM = "file://LICENSE;md5=4fbd65380cdd255951079008b364516c"

# The project's repository; a layer points this at the copy it fetches from.
SRC_URI = "git://git.example.org/qtposition-geoclue.git;protocol=https;branch=main"
# The commit of version 1.0 (PV); both change together.
SRCREV = "b36243e1815bcf50436fb7c539b23d48b6f0a16e"
PV = "1.0"
# Where the git fetcher unpacks (${UNPACKDIR}/git from Yocto 5.1 on).
S = "${WORKDIR}/git"

inherit cmake_qt5

# qtbase with D-Bus (its PACKAGECONFIG "dbus"); Qt 5's Positioning is in
# qtlocation.
DEPENDS += "qtbase qtlocation"

# The plugin alone: no demo, sky view or tests. The plugin folder is given,
# as the build cannot run the target's qmake to ask it.
EXTRA_OECMAKE += "-DGEOCLUE_QT_MAJOR=5 -DGEOCLUE_BUILD_TOOLS=OFF -DBUILD_TESTING=OFF"
EXTRA_OECMAKE += "-DGEOCLUE_PRIORITY=1001 -DGEOCLUE_INSTALL_PLUGINDIR=${OE_QMAKE_PATH_PLUGINS}"

FILES:${PN} = "${OE_QMAKE_PATH_PLUGINS}/position/libqtposition_geoclue.so"
FILES:${PN}-doc = "${docdir}/qtposition-geoclue/LICENSE"

# The Geoclue 1 master service (org.freedesktop.Geoclue.Master) that the
# plugin talks to. Not Yocto's own "geoclue" recipe: that is Geoclue 2, a
# different D-Bus service; "geoclue1" names the recipe of Geoclue 1 that a
# layer of the distribution provides.
RDEPENDS:${PN} += "geoclue1"
