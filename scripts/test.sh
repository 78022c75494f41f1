#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through ctest inside a
# private X server and a private D-Bus session with an unlocked keyring. Extra arguments
# go to ctest (for example: -L unit).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
exec xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" \
    dbus-run-session -- scripts/ctest-session.sh default "$@"
