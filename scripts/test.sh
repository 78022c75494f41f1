#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite through ctest inside a
# private X server and a private D-Bus session with an unlocked keyring. Extra arguments
# go to ctest (for example: -L unit).
# A second pass runs the unit, link, update and physics labels under a locale that writes decimal
# commas, so no number in a file or on the wire can come to depend on the user's locale.
# (The GUI label stays out of that pass: it would double the run time.)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
run_suite() {
    xvfb-run -a -s "-screen 0 1920x1200x24 -nolisten tcp" \
        dbus-run-session -- scripts/ctest-session.sh default "$@"
}
run_suite "$@"
echo "== again under de_DE.UTF-8 (unit, link, update, physics)"
LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 run_suite -L 'unit|link|update|physics' "$@"
