#!/usr/bin/env bash
# Runs ctest for one preset; called inside the X server and D-Bus session of test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="$1"; shift
# A keyring of its own in a throw-away home, unlocked with an empty password, so tests
# never touch the user's keyrings. The daemon ends with the D-Bus session.
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
eval "$(printf '\n' | HOME="$keyring_home" gnome-keyring-daemon --unlock --components=secrets 2>/dev/null | sed 's/^/export /')" || true
export LIBGL_ALWAYS_SOFTWARE=1
ctest --preset "$preset" "$@"
