#!/usr/bin/env bash
# Builds the Debian package kolvanto-motion_<version>_<arch>.deb from the default preset
# into build/default/package/ and prints its path. Install it with
#   sudo apt install ./build/default/package/kolvanto-motion_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
# Only what the package holds: CPack installs without building the tests first.
cmake --build --preset default --target kolvanto_motion_app kolvanto_robot_sim \
    kolvanto_motion_tool kolvanto_motion_export kolvanto_package_files
rm -f build/default/package/*.deb
(cd build/default && cpack -G DEB >/dev/null)
deb=(build/default/package/kolvanto-motion_*.deb)
[ -f "${deb[0]}" ] || { echo "package.sh: cpack made no .deb" >&2; exit 1; }
echo "${deb[0]}"
