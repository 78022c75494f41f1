#!/usr/bin/env bash
# Installs the Debian packages the studio and its tests need; a no-op when all are present.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config
    qt6-base-dev libqt6opengl6-dev libgl-dev libglu1-mesa-dev libpugixml-dev
    qtkeychain-qt6-dev libcurl4-openssl-dev libssl-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    mosquitto python3-paho-mqtt openssl
    xvfb xauth libgl1-mesa-dri dbus dbus-x11 gnome-keyring libsecret-tools
    clang libfuzzer-14-dev
    fonts-noto-color-emoji fonts-symbola
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"
# The broker package enables a system service; the tests start their own brokers.
if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now mosquitto >/dev/null 2>&1 || true; fi
