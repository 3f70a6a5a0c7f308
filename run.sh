#!/usr/bin/env bash
# Installs what is missing, builds, and starts the launcher. Arguments go to
# the launcher.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

exec "$BUILD_DIR/bin/orvane" "$@"
