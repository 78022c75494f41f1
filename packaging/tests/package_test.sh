#!/usr/bin/env bash
# Builds the Debian package with scripts/package.sh, runs the validators on it, unpacks it
# into a throw-away root and uses the installed programs from there: nothing may come
# from the build or source folder.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
# The studio's window needs an X server: the suite's own, or a private one.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$@"
fi
source_dir="$(cd "$1" && pwd)"
build_dir="$(cd "$2" && pwd)"
app_id=com.orvane.kolvanto.motion
failures=0

work="$(mktemp -d -t kolvanto-package-test.XXXXXX)"
studio_pid=""
cleanup() {
    if [ -n "$studio_pid" ]; then kill "$studio_pid" 2>/dev/null; wait "$studio_pid" 2>/dev/null; fi
    rm -rf "$work" "${package_build:-}"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() { local what="$1"; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }
seconds_since() { echo $(( $(date +%s) - $1 )); }

# --- Build ------------------------------------------------------------------------------
started=$(date +%s)
# A build folder of its own, empty at first, so the package cannot lean on what the suite's
# own build happened to make. It sits beside the preset's, where a compiler cache finds the
# same relative paths.
package_build="$source_dir/build/package-test"
rm -rf "$package_build"
deb="$("$source_dir/scripts/package.sh" "$package_build" | tail -n 1)"
echo "built $(basename "$deb") in $(seconds_since "$started") s"
arch="$(dpkg --print-architecture)"
version="$(sed -n 's/^project(KolvantoMotion VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")"
check "file name is kolvanto-motion_${version}_${arch}.deb" \
    test "$(basename "$deb")" = "kolvanto-motion_${version}_${arch}.deb"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6openglwidgets6 libqt6charts6 libc6 libcurl4 libpugixml1v5; do
    check "dependencies computed from the binaries name $lib" grep -q "$lib" <<<"$depends"
done

root="$work/root"
dpkg -x "$deb" "$root"
expected_files=(
    usr/bin/kolvanto_motion usr/bin/kolvanto_robot_sim usr/bin/kolvanto_motion_tool
    usr/bin/kolvanto_motion_export
    usr/share/applications/$app_id.desktop
    usr/share/metainfo/$app_id.metainfo.xml
    usr/share/mime/packages/$app_id.xml
    usr/share/man/man1/kolvanto_motion.1.gz usr/share/man/man1/kolvanto_robot_sim.1.gz
    usr/share/man/man1/kolvanto_motion_tool.1.gz usr/share/man/man1/kolvanto_motion_export.1.gz
    usr/bin/kolvanto-motion-demo usr/share/man/man1/kolvanto-motion-demo.1.gz
    usr/share/doc/kolvanto-motion/copyright usr/share/doc/kolvanto-motion/changelog.gz
)
for size in 16 24 32 48 64 128 256; do
    expected_files+=(usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png)
done
for preset in "$source_dir"/app/motion/motions/*.kmo.json; do
    expected_files+=(usr/share/kolvanto-motion/motions/$(basename "$preset"))
done
for file in "${expected_files[@]}"; do
    check "package holds /$file" test -f "$root/$file"
done
for size in 16 48 256; do
    check "the ${size} px icon is ${size}x${size}" \
        grep -q "PNG image data, $size x $size" <<<"$(file "$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")"
done
for page in kolvanto_motion kolvanto_robot_sim kolvanto_motion_tool kolvanto_motion_export; do
    check "man page $page renders without warnings" \
        test -z "$(zcat "$root/usr/share/man/man1/$page.1.gz" | LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l - 2>&1 >/dev/null)"
done

# --- Validators ---------------------------------------------------------------------------
check "desktop-file-validate accepts the desktop entry" \
    desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
check "appstreamcli accepts the metainfo" \
    appstreamcli validate --no-net --explain "$root/usr/share/metainfo/$app_id.metainfo.xml"
started=$(date +%s)
lintian_out="$(lintian --tag-display-limit 0 --display-info "$deb" 2>&1 || true)"
echo "lintian ($(seconds_since "$started") s):"
echo "${lintian_out:-  (nothing to report)}"
check "lintian reports no errors" test -z "$(grep '^E:' <<<"$lintian_out" || true)"

# --- The motion file type opens in the studio ----------------------------------------------
mime_root="$work/mime-share"
mkdir -p "$mime_root"
cp -r "$root/usr/share/mime" "$root/usr/share/applications" "$mime_root/"
update-mime-database "$mime_root/mime" 2>/dev/null
update-desktop-database "$mime_root/applications"
printf '{}\n' >"$work/walk.kmo.json"
export XDG_DATA_HOME="$work/data-home"
content_type="$(XDG_DATA_DIRS="$mime_root:/usr/share" gio info -a standard::content-type "$work/walk.kmo.json" | sed -n 's/.*standard::content-type: //p')"
check "*.kmo.json files are Kolvanto motions (got '$content_type')" \
    test "$content_type" = "application/x-kolvanto-motion+json"
check "the type's description is \"Kolvanto motion\"" \
    grep -q "<comment>Kolvanto motion</comment>" "$mime_root/mime/application/x-kolvanto-motion+json.xml"
# GIO only offers entries whose program is on the PATH, as it will be once installed.
handlers="$(LC_ALL=C.UTF-8 PATH="$root/usr/bin:$PATH" XDG_DATA_DIRS="$mime_root:/usr/share" gio mime application/x-kolvanto-motion+json 2>&1 || true)"
check "a double-click on a motion file opens the studio" \
    grep -q "^Default application for .application/x-kolvanto-motion+json.: $app_id\.desktop$" <<<"$handlers"

# --- Installed use --------------------------------------------------------------------------
bin="$root/usr/bin"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
export KOLVANTO_DISABLE_AUTO_MQTT=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
run_dir="$work/run"
mkdir -p "$run_dir/motions"
cd "$run_dir"

for program in kolvanto_motion kolvanto_robot_sim kolvanto_motion_tool kolvanto_motion_export; do
    elf="$(readelf -d "$bin/$program")"
    check "$program has no library search path of its own" \
        test -z "$(grep -E 'RPATH|RUNPATH' <<<"$elf" || true)"
    check "$program names neither the build nor the source folder" \
        test -z "$(grep -F -e "$build_dir" -e "$package_build" -e "$source_dir" "$bin/$program" || true)"
    check "$program --help works without a display" \
        env -u DISPLAY -u WAYLAND_DISPLAY "$bin/$program" --help >"$work/help-$program.txt"
done
check "the studio's help is the usage text" \
    grep -q "^Usage: $bin/kolvanto_motion \[OPTIONS\]" "$work/help-kolvanto_motion.txt"

# The presets depend on the compiled-in calibration and robot description: identical files
# mean the installed program found its resources.
env -u DISPLAY -u WAYLAND_DISPLAY "$bin/kolvanto_motion" --generate-presets >"$work/presets.out" 2>&1 \
    || fail "--generate-presets exits 0"
check "--generate-presets prints nothing" test ! -s "$work/presets.out"
for preset in "$root"/usr/share/kolvanto-motion/motions/*.kmo.json; do
    check "--generate-presets writes $(basename "$preset") as packaged" \
        cmp -s "$preset" "$run_dir/motions/$(basename "$preset")"
done

# Where mount namespaces are allowed, again with the source and build folders hidden
# behind empty ones.
if unshare -m --propagation private true 2>/dev/null; then
    hidden_run="$work/hidden-run"
    mkdir -p "$hidden_run/motions"
    check "--generate-presets works with the source and build folders hidden" \
        unshare -m --propagation private bash -c '
            mount -t tmpfs none "$1" || exit 1
            [ ! -e "$2/CMakeCache.txt" ] || exit 1
            cd "$3" && env -u DISPLAY -u WAYLAND_DISPLAY "$4" --generate-presets' \
        _ "$source_dir" "$build_dir" "$hidden_run" "$bin/kolvanto_motion"
    check "... and writes the presets as packaged" \
        diff -r "$root/usr/share/kolvanto-motion/motions" "$hidden_run/motions"
else
    echo "skipped: hiding the source and build folders needs a mount namespace"
fi

check "the installed export tool writes a C header from a packaged preset" \
    "$bin/kolvanto_motion_export" "$root/usr/share/kolvanto-motion/motions/wave.kmo.json" \
    --format c -o "$run_dir/wave.h"
check "the header holds the wave frames" grep -q "static const uint16_t wave_frames\[" "$run_dir/wave.h"
check "the installed motion tool generates a gait" \
    "$bin/kolvanto_motion_tool" gait --mode turn-left -o "$run_dir/turn.kmo.json"
presets=("$root"/usr/share/kolvanto-motion/motions/*.kmo.json)
check_status=0
"$bin/kolvanto_motion_tool" check --json "$run_dir/turn.kmo.json" "${presets[@]}" \
    >"$work/check.json" || check_status=$?
check "the motion tool checks it and the packaged presets (exit 0 or 3, got $check_status)" \
    test "$check_status" -eq 0 -o "$check_status" -eq 3
check "... with one report per file" \
    test "$(grep -c '"too_fast_segments"' "$work/check.json")" -eq $((${#presets[@]} + 1))

# The studio until its window shows.
show_studio() {
    "$bin/kolvanto_motion" >"$work/studio.log" 2>&1 &
    studio_pid=$!
    local title="Kolvanto Motion & Gait Studio v$version"
    for _ in $(seq 600); do
        if xwininfo -name "$title" 2>/dev/null | grep -q "Map State: IsViewable"; then
            return 0
        fi
        kill -0 "$studio_pid" 2>/dev/null || { cat "$work/studio.log" >&2; return 1; }
        sleep 0.1
    done
    return 1
}
check "the installed studio shows its window" show_studio
kill "$studio_pid" 2>/dev/null || true
wait "$studio_pid" 2>/dev/null || true
studio_pid=""
check "the studio found its resources (no warning about the robot model)" \
    test -z "$(grep -i "urdf\|calibration\|resource" "$work/studio.log" || true)"

# The installed demo: a broker and the simulated robot, and the studio connected to them;
# closing the studio stops both.
demo_runs() {
    "$bin/kolvanto-motion-demo" >"$work/demo.log" 2>&1 &
    local demo_pid=$! studio="" helpers=""
    for _ in $(seq 600); do
        studio="$(pgrep -P "$demo_pid" -x kolvanto_motion || true)"
        [ -n "$studio" ] && xwininfo -name "Kolvanto Motion & Gait Studio v$version" 2>/dev/null |
            grep -q "Map State: IsViewable" && break
        kill -0 "$demo_pid" 2>/dev/null || { cat "$work/demo.log" >&2; return 1; }
        sleep 0.1
    done
    helpers="$(pgrep -P "$demo_pid" -d ' ' -f 'mosquitto|kolvanto_robot_sim' || true)"
    [ -n "$studio" ] && kill "$studio"
    wait "$demo_pid" 2>/dev/null || true
    grep -q "simulated robot '01'" "$work/demo.log" && [ "$(wc -w <<<"$helpers")" -eq 2 ] || return 1
    for pid in $helpers; do ! kill -0 "$pid" 2>/dev/null || return 1; done
}
if command -v mosquitto >/dev/null; then
    check "the installed demo runs the studio with a broker and the simulated robot" demo_runs
fi

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
