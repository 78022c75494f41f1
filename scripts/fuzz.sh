#!/usr/bin/env bash
# Builds the "fuzz" preset and runs every libFuzzer binary for a bounded time each.
# Usage: scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzzers
status=0
while IFS= read -r binary; do
    name="$(basename "$binary")"
    corpus="build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    # Seed inputs kept beside a target's source (<area>/fuzz/<target>/corpus) are read too.
    seeds=()
    seed_dir="$(find app selfupdate tools -type d -path "*/fuzz/${name#fuzz_}/corpus" | head -n 1)"
    [[ -n "$seed_dir" ]] && seeds=("$seed_dir")
    echo "== $name (${seconds}s)"
    "$binary" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 "$corpus" "${seeds[@]}" || status=1
done < <(find build/fuzz -type f -name 'fuzz_*' -perm -u+x | sort)
exit "$status"
