#!/usr/bin/env bash
# Builds the Debian package kolvanto-motion_<version>_<arch>.deb from the default preset
# into build/default/package/ (or BUILD_DIR/package/) and prints its absolute path.
# Install it with
#   sudo apt install ./build/default/package/kolvanto-motion_*.deb
# Usage: package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir="$(realpath -m "${1:-build/default}")"
cmake --preset default -B "$build_dir" >/dev/null
# Only what the package holds: CPack installs without building the tests first.
cmake --build "$build_dir" -j2 --target kolvanto_motion_app kolvanto_robot_sim \
    kolvanto_motion_tool kolvanto_motion_export kolvanto_package_files
rm -f "$build_dir"/package/*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb=("$build_dir"/package/kolvanto-motion_*.deb)
[ -f "${deb[0]}" ] || { echo "package.sh: cpack made no .deb" >&2; exit 1; }
echo "${deb[0]}"
