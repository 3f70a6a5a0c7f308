#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite of the
# ordinary build, the Debian package made and checked (scripts/
# check-package.sh), the Windows cross-check, the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of every
# fuzzer. Arguments go to ctest, for both suites (e.g. -R tst_local_ipc).
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

status=0
(cd "$BUILD_DIR" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure \
    --parallel "$(nproc)" "$@") || status=1

"$ROOT_DIR/scripts/check-package.sh" "$BUILD_DIR" || status=1
"$ROOT_DIR/scripts/windows-check.sh" || status=1
"$ROOT_DIR/scripts/test-sanitized.sh" "$@" || status=1
"$ROOT_DIR/scripts/run-fuzzers.sh" || status=1
exit $status
