#!/usr/bin/env bash
# Runs ctest for one preset; called inside the X server and D-Bus session of test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="$1"; shift
# A keyring of its own in a throw-away home, unlocked with an empty password, so tests
# never touch the user's keyrings. The daemon ends with the D-Bus session.
keyring_home=$(mktemp -d)
# A sound server of its own with a null sink, so music plays through a real audio output
# on machines without a sound card; it ends with this script.
pulse_dir=$(mktemp -d)
pulse_pid=""
cleanup() {
    [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
    rm -rf "$keyring_home" "$pulse_dir"
}
trap cleanup EXIT
eval "$(printf '\n' | HOME="$keyring_home" gnome-keyring-daemon --unlock --components=secrets 2>/dev/null | sed 's/^/export /')" || true
start_sound_server() {
    export XDG_RUNTIME_DIR="$pulse_dir" PULSE_RUNTIME_PATH="$pulse_dir/pulse"
    export PULSE_SERVER="unix:$pulse_dir/pulse/native"
    HOME="$pulse_dir" pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit -n \
        --realtime=yes --high-priority=yes \
        --use-pid-file=no --system=no \
        --load="module-native-protocol-unix socket=$pulse_dir/pulse/native auth-anonymous=1" \
        --load="module-null-sink sink_name=studio_null" \
        --load="module-always-sink" >"$pulse_dir/server.log" 2>&1 &
    pulse_pid=$!
    for _ in $(seq 100); do
        pactl info >/dev/null 2>&1 && return 0
        kill -0 "$pulse_pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "The sound server did not start:" >&2
    cat "$pulse_dir/server.log" >&2
    exit 1
}
start_sound_server
export LIBGL_ALWAYS_SOFTWARE=1
ctest --preset "$preset" "$@"
