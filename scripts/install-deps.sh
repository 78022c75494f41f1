#!/usr/bin/env bash
# Installs the Debian packages the studio and its tests need; a no-op when all are present.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config
    qt6-base-dev libqt6opengl6-dev qt6-charts-dev libgl-dev libglu1-mesa-dev libpugixml-dev
    qtkeychain-qt6-dev libcurl4-openssl-dev libssl-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    mosquitto mosquitto-clients python3-paho-mqtt openssl
    xvfb xauth libgl1-mesa-dri dbus dbus-x11 gnome-keyring libsecret-tools
    clang libfuzzer-14-dev
    fonts-noto-color-emoji fonts-symbola
    dpkg-dev file lintian desktop-file-utils appstream shared-mime-info libglib2.0-bin man-db
    x11-utils xdotool imagemagick
    locales
    libmujoco-dev ccache
    qt6-multimedia-dev libsndfile1-dev libaubio-dev pulseaudio
    gstreamer1.0-plugins-good gstreamer1.0-pulseaudio
)

# The suite runs a second time under a locale that writes decimal commas.
ensure_test_locale() {
    locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$' && return 0
    $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
}

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
if [ ${#missing[@]} -eq 0 ]; then ensure_test_locale; exit 0; fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq "${missing[@]}"
# The broker package enables a system service; the tests start their own brokers.
if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now mosquitto >/dev/null 2>&1 || true; fi
ensure_test_locale
