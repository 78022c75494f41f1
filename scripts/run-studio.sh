#!/usr/bin/env bash
# Installs what is missing, builds, and starts the studio. Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default
exec build/default/bin/kolvanto_motion "$@"
