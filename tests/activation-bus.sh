#!/usr/bin/env bash
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
# Runs one command on a private session bus that starts the stand-in by D-Bus
# activation: private-bus.sh --activation.
exec "$(dirname "$(readlink -f "$0")")/private-bus.sh" --activation "$@"
