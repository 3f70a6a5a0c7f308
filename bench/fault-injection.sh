#!/usr/bin/env bash
# Safe start at length: the suite's fault-injection test with many runs, in
# the ordinary build and in the sanitizer build. Each run starts the real
# launcher with the sample plugins on Xvfb and ends it at a random moment
# (SIGKILL, SIGTERM, SIGHUP, the X server gone, SIGSEGV from another
# process), then checks the next start keeps nothing off; and a plugin
# crashing in a random call is kept off at once. Not part of ./test.sh.
#
#   bench/fault-injection.sh [runs] [seed]     default 500 runs, seed from the clock
#   FAULT_BUILDS=build bench/fault-injection.sh   only the ordinary build
set -euo pipefail

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
RUNS="${1:-500}"
SEED="${2:-$(date +%s)}"
BUILDS="${FAULT_BUILDS:-build build-asan}"

ORVANE_SETUP_ONLY=1 source "$ROOT_DIR/scripts/setup.sh"
install_missing

status=0
for name in $BUILDS; do
    dir="$ROOT_DIR/$name"
    options=()
    [ "$name" = build-asan ] && options=(-DORVANE_SANITIZE=ON)
    configure_and_build "$dir" "orvane tst_fault_injection mainwindow commandline statistics" \
        "${options[@]}" >/dev/null
    reports="$dir/fault-injection-reports"
    rm -rf "$reports"
    mkdir -p "$reports"
    export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$reports/asan"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
    export LSAN_OPTIONS="suppressions=$ROOT_DIR/tests/sanitizers/lsan.supp:print_suppressions=0"
    echo "== $name: $RUNS runs per test, seed $SEED"
    start=$(date +%s)
    if ORVANE_FAULT_RUNS="$RUNS" ORVANE_FAULT_SEED="$SEED" QT_QPA_PLATFORM=offscreen \
        "$dir/tests/tst_fault_injection/tst_fault_injection" >"$dir/fault-injection.log" 2>&1; then
        echo "passed in $(( $(date +%s) - start )) s"
    else
        echo "FAILED after $(( $(date +%s) - start )) s; see $dir/fault-injection.log"
        status=1
    fi
    grep -E "fault injection: " "$dir/fault-injection.log" || true
    if [ "$name" = build-asan ]; then
        source "$ROOT_DIR/scripts/lib/sanitizer-reports.sh"
        check_sanitizer_reports "$reports" || status=1
    fi
done
exit $status
