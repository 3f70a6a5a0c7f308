#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/ and runs the whole suite there, end-to-end tests included.
# Arguments go to ctest (e.g. -R tst_local_ipc). Every process writes its
# sanitizer reports to a file of one folder, so a report from a launcher
# that a test started and killed counts too: any report of an error, a
# leak or a stack fails the run (scripts/lib/sanitizer-reports.sh).
set -euo pipefail
ORVANE_SETUP_ONLY=1 source "$(dirname "$0")/setup.sh"
source "$ROOT_DIR/scripts/lib/sanitizer-reports.sh"
install_missing
build_sanitized

reports="$ASAN_BUILD_DIR/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
suppressions="$ROOT_DIR/tests/sanitizers/lsan.supp"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
export LSAN_OPTIONS="suppressions=$suppressions:print_suppressions=0"

status=0
(cd "$ASAN_BUILD_DIR" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure \
    --parallel "$(nproc)" "$@") || status=$?

check_sanitizer_reports "$reports" || status=1
exit $status
