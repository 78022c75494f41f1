#!/usr/bin/env bash
# Takes docs/screenshot.png, the README's picture of the studio: the real program from the
# default build under a private X server, with a throw-away settings store and home (a first
# start: the built-in presets in the library), the bow preset loaded and scrubbed into.
# Usage: scripts/screenshot.sh [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-docs/screenshot.png}")"
studio="$(pwd)/build/default/bin/kolvanto_motion"
[ -x "$studio" ] || scripts/build.sh default
for tool in xvfb-run xwininfo xdotool import; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work="$(mktemp -d -t kolvanto-screenshot.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime" && chmod 700 "$work/runtime"

# Runs inside the X server: start the studio, wait for its window and for the 3D view to be
# drawn, grab the window, close the studio.
cat >"$work/grab.sh" <<'GRAB'
set -euo pipefail
title="Kolvanto Motion & Gait Studio v"
"$STUDIO" >"$WORK/studio.log" 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT
for _ in $(seq 300); do
    id="$(xwininfo -root -tree | grep -F "\"$title" | awk '{print $1}' | head -n 1 || true)"
    [ -n "$id" ] && xwininfo -id "$id" | grep -q "IsViewable" && break
    kill -0 $pid 2>/dev/null || { cat "$WORK/studio.log" >&2; exit 1; }
    sleep 0.1
done
[ -n "$id" ] || { echo "screenshot: the studio window did not appear" >&2; exit 1; }
# Load the preselected first preset (the bow) and put the playhead into its deep bow: the
# "Load" button and the keyframe track, where they sit in a 1400 x 900 window.
sleep 1
xdotool mousemove --window "$id" 76 700 click 1
sleep 0.5
xdotool mousemove --window "$id" 640 834 click 1
# The first frames of the software-rendered 3D view come a moment after mapping.
previous=""
for _ in $(seq 50); do
    sleep 0.2
    import -window "$id" "$WORK/shot.png"
    current="$(md5sum <"$WORK/shot.png")"
    [ "$current" = "$previous" ] && break
    previous="$current"
done
cp "$WORK/shot.png" "$OUT"
GRAB

HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
XDG_RUNTIME_DIR="$work/runtime" KOLVANTO_DISABLE_AUTO_MQTT=1 LIBGL_ALWAYS_SOFTWARE=1 \
STUDIO="$studio" WORK="$work" OUT="$out" \
    xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" bash "$work/grab.sh"
echo "$out"
