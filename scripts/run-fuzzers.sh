#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ and runs each for a fixed time
# (FUZZ_SECONDS, default 15), starting from its seed corpus in
# tests/fuzz/<name>/corpus. New inputs go to build-fuzz/fuzz-runs/<name>/,
# never into the repository. A crash, a leak, a sanitizer report or a slow
# input fails the run; its input is kept as
# build-fuzz/fuzz-runs/<name>/crash-*, to be added to the seed corpus once
# the fault is mended. Arguments: names of fuzzers to run (default: all).
set -euo pipefail
ORVANE_SETUP_ONLY=1 source "$(dirname "$0")/setup.sh"
install_missing
build_fuzzers

seconds="${FUZZ_SECONDS:-15}"
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for dir in "$ROOT_DIR"/tests/fuzz/*/corpus; do
        names+=("$(basename "$(dirname "$dir")")")
    done
fi

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$ROOT_DIR/tests/sanitizers/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

failed=()
for name in "${names[@]}"; do
    work="$FUZZ_BUILD_DIR/fuzz-runs/$name"
    mkdir -p "$work/corpus"
    echo "Fuzzing $name for ${seconds}s"
    if ! "$FUZZ_BUILD_DIR/tests/fuzz/$name/fuzz_$name" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$work/" -print_final_stats=1 \
        "$work/corpus" "$ROOT_DIR/tests/fuzz/$name/corpus" >"$work/output.txt" 2>&1; then
        tail -n 60 "$work/output.txt" >&2
        failed+=("$name")
    else
        grep -E "^stat::number_of_executed_units" "$work/output.txt" || true
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "Fuzzers that failed: ${failed[*]} (inputs kept in $FUZZ_BUILD_DIR/fuzz-runs/<name>/)" >&2
    exit 1
fi
