#!/usr/bin/env bash
# run-headless.sh <build dir> [launcher arguments...]
#
# Runs the launcher on a virtual X server (Xvfb), saves a screenshot of its
# window to <build dir>/screenshot.png once it shows, and keeps running until
# Ctrl-C. While one runs, a second call hands its arguments to the running
# launcher on the same virtual display and returns.
set -euo pipefail

BUILD_DIR="$1"
shift
LAUNCHER="$BUILD_DIR/bin/orvane"
STATE_DIR="$BUILD_DIR/run-headless"
DISPLAY_FILE="$STATE_DIR/display"
SCREENSHOT="$BUILD_DIR/screenshot.png"
WINDOW_TITLE="Orvane"

display_alive() {
    [ -s "$DISPLAY_FILE" ] && xwininfo -display ":$(cat "$DISPLAY_FILE")" -root >/dev/null 2>&1
}

# A launcher started by this script is running: the new launch only forwards
# its arguments to it and exits.
if display_alive; then
    DISPLAY=":$(cat "$DISPLAY_FILE")" exec "$LAUNCHER" "$@"
fi

mkdir -p "$STATE_DIR"
xvfb_pid=""
launcher_pid=""
cleanup() {
    trap - EXIT INT TERM
    set +e
    if [ -n "$launcher_pid" ]; then
        kill "$launcher_pid" 2>/dev/null
        wait "$launcher_pid" 2>/dev/null
    fi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -f "$DISPLAY_FILE"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Xvfb picks a free display number and writes it to fd 3.
display_number_file="$STATE_DIR/display.new"
rm -f "$display_number_file"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_number_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$display_number_file" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
done
[ -s "$display_number_file" ] || { echo "Xvfb did not report its display" >&2; exit 1; }
mv "$display_number_file" "$DISPLAY_FILE"
export DISPLAY=":$(cat "$DISPLAY_FILE")"
echo "Virtual display $DISPLAY"

# The launcher logs "[WINDOW] library: <n>" once it has read the library;
# the screenshot waits for that line, so it shows the games (or the empty
# library), not the search for them.
LOG_FILE="${XDG_DATA_HOME:-$HOME/.local/share}/orvane/logs/orvane.log"
log_lines_before=$( { cat "$LOG_FILE" 2>/dev/null || true; } | wc -l)

"$LAUNCHER" "$@" &
launcher_pid=$!

window_id=""
for _ in $(seq 300); do
    window_id=$(xwininfo -name "$WINDOW_TITLE" 2>/dev/null | awk '/Window id:/ { print $4 }') || true
    if [ -n "$window_id" ] && xwininfo -id "$window_id" | grep -q "IsViewable"; then
        break
    fi
    window_id=""
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -n "$window_id" ]; then
    for _ in $(seq 100); do
        tail -n "+$((log_lines_before + 1))" "$LOG_FILE" 2>/dev/null |
            grep -q '\[WINDOW\] library:' && break
        sleep 0.1
    done
    sleep 1 # let the first frames paint
    import -window "$window_id" "$SCREENSHOT"
    echo "Screenshot of the launcher window: $SCREENSHOT"
else
    echo "The launcher window did not show" >&2
fi

echo "Running; press Ctrl-C to stop. './run.sh <link>' in another terminal forwards to it."
status=0
wait "$launcher_pid" || status=$?
launcher_pid=""
exit "$status"
