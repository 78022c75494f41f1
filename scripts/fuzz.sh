#!/usr/bin/env bash
# Builds the "fuzz" preset and runs every libFuzzer binary for a bounded time each.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
status=0
while IFS= read -r binary; do
    name="$(basename "$binary")"
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    echo "== $name (${seconds}s)"
    "$binary" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 "$corpus" || status=1
done < <(find build/fuzz -type f -name 'fuzz_*' -perm -u+x | sort)
exit "$status"
