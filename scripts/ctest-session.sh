#!/usr/bin/env bash
# Runs ctest for one preset; called inside the X server and D-Bus session of test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="$1"; shift
# An empty password unlocks (and on first use creates) the login keyring.
eval "$(printf '' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null | sed 's/^/export /')" || true
export LIBGL_ALWAYS_SOFTWARE=1
status=0
ctest --preset "$preset" "$@" || status=$?
exit $status
