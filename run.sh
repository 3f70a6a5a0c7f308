#!/usr/bin/env bash
# Installs what is missing, builds, and starts the launcher. Arguments go to
# the launcher.
set -euo pipefail
# The launcher and its sample plugins; the tests are test.sh's.
BUILD_TARGETS="orvane commandline mainwindow statistics"
source "$(dirname "$0")/scripts/setup.sh"

# Without a display the launcher gets a virtual one, and a screenshot.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    exec "$ROOT_DIR/scripts/run-headless.sh" "$BUILD_DIR" "$@"
fi
exec "$BUILD_DIR/bin/orvane" "$@"
