#!/usr/bin/env bash
# docs-screenshot.sh <build dir>
#
# Makes docs/screenshot.png: the launcher on a virtual display with a small
# library of made-up games (desktop entries with covers, some played), in a
# home folder of its own, so nothing of the user's shows.
set -euo pipefail

ROOT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$(cd "$1" && pwd)"
DEMO_HOME="$(mktemp -d)"
trap 'rm -rf "$DEMO_HOME"' EXIT

export HOME="$DEMO_HOME" XDG_DATA_HOME="$DEMO_HOME/.local/share" \
    XDG_CONFIG_HOME="$DEMO_HOME/.config" XDG_CACHE_HOME="$DEMO_HOME/.cache" \
    XDG_DATA_DIRS="$DEMO_HOME/system" XDG_RUNTIME_DIR="$DEMO_HOME/runtime"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_DATA_HOME/orvane/statistics" \
    "$DEMO_HOME/covers" "$XDG_DATA_DIRS" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/orvane" "$XDG_DATA_HOME/orvane/statistics"

# name|categories|top colour|bottom colour|description
while IFS='|' read -r name categories top bottom comment; do
    id=$(echo "$name" | tr 'A-Z ' 'a-z-')
    convert -size 240x300 "gradient:$top-$bottom" -gravity center -fill white \
        -pointsize 120 -annotate 0 "${name:0:1}" "$DEMO_HOME/covers/$id.png"
    printf '[Desktop Entry]\nType=Application\nName=%s\nComment=%s\nExec=true\nIcon=%s\nCategories=%s\n' \
        "$name" "$comment" "$DEMO_HOME/covers/$id.png" "$categories" \
        >"$XDG_DATA_HOME/applications/$id.desktop"
done <<'GAMES'
Deep Tide|Game;StrategyGame;|#1fa39a|#0b3d3a|Command a fleet beneath the waves
Ember Road|Game;RolePlaying;|#e07b39|#5a2410|A caravan's long road through burning hills
Night Circuit|Game;ArcadeGame;|#e0405e|#2a1530|Race the neon city until dawn
Pixel Garden|Game;LogicGame;|#6cc24a|#1d4d16|Grow a garden one tile at a time
Star Harbor|Game;StrategyGame;|#4aa3e0|#16406a|Build the busiest port among the stars
The Long Voyage of the Starship Endeavour|Game;AdventureGame;|#9b6ce0|#2b1650|A crew, a ship and a very long way home
Comet Run|Game;ArcadeGame;|#f0c040|#6a4a10|Ride a comet through the asteroid belt
Frost Keep|Game;RolePlaying;|#a0d8f0|#2a4a6a|Hold the keep through a winter of wolves
GAMES

today=$(date -u +%Y-%m-%dT%H:%M:%S.000Z)
yesterday=$(date -u -d yesterday +%Y-%m-%dT%H:%M:%S.000Z)
last_week=$(date -u -d '9 days ago' +%Y-%m-%dT%H:%M:%S.000Z)
cat >"$XDG_DATA_HOME/orvane/statistics/play-history.json" <<JSON
{"games": {
  "Deep Tide": {"lastPlayed": "$today", "playedMs": "45900000", "sessions": 14},
  "Night Circuit": {"lastPlayed": "$yesterday", "playedMs": "2700000", "sessions": 3},
  "Star Harbor": {"lastPlayed": "$last_week", "playedMs": "7500000", "sessions": 2}
}}
JSON
chmod 600 "$XDG_DATA_HOME/orvane/statistics/play-history.json"

rm -f "$BUILD_DIR/screenshot.png"
"$ROOT_DIR/scripts/run-headless.sh" "$BUILD_DIR" >/dev/null &
runner=$!
for _ in $(seq 300); do
    [ -s "$BUILD_DIR/screenshot.png" ] && break
    sleep 0.2
done
# A job started in the background of a script ignores SIGINT.
kill -TERM "$runner" 2>/dev/null || true
wait "$runner" 2>/dev/null || true
cp "$BUILD_DIR/screenshot.png" "$ROOT_DIR/docs/screenshot.png"
echo "docs/screenshot.png made"
