#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the README's screenshots (dist/screenshots/*.png, 640x480): the game
# runs under a private virtual display and is played with xdotool like a
# player would, F12 taking each picture.
#
#   tools/screenshots.sh [GAME]     GAME defaults to build/dev/bin/pipwhirl
#
# Needs Xvfb and xdotool (scripts/install-deps installs both). The pictures
# depend on timing, so look at them before committing.
set -eu
cd "$(dirname "$0")/.."
game=${1:-build/dev/bin/pipwhirl}
out=dist/screenshots
scratch=$(mktemp -d)
trap 'kill $game_pid $x_pid 2>/dev/null || true; wait $game_pid 2>/dev/null || true; rm -rf "$scratch"' EXIT

mkfifo "$scratch/ready"
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$scratch/ready" >/dev/null 2>&1 &
x_pid=$!
DISPLAY=:$(head -n 1 "$scratch/ready")
export DISPLAY LANG="${LANG:-C.UTF-8}"

# The flight shows the ghost of a best run on Normal: a game that kwtool
# plays flapping every 40 frames, a little below the player (the
# tool lives beside the game).
mkdir -m 700 "$scratch/storage"
"$(dirname "$game")/kwtool" fly --difficulty 1 --seconds 200 --every 1000000 \
    --flap-frames "$(seq -s, 40 40 12000)" --record "$scratch/storage/ghost_normal.replay" >/dev/null
"$game" --windowed --storage "$scratch/storage" >"$scratch/game.log" 2>&1 &
game_pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name Pipwhirl | head -n 1)
xdotool windowsize "$window" 640 480

# F12, then the newest picture of the storage directory becomes NAME.png.
shot() {
    before=$(ls "$scratch/storage" | grep -c '^screenshot' || true)
    xdotool key F12
    for _ in $(seq 100); do
        now=$(ls "$scratch/storage" | grep -c '^screenshot' || true)
        [ "$now" -gt "$before" ] && break
        sleep 0.1
    done
    sleep 0.3
    cp "$scratch/storage/$(ls -t "$scratch/storage" | grep '^screenshot' | head -n 1)" "$out/$1.png"
    chmod 644 "$out/$1.png"
    echo "screenshots: $out/$1.png"
}

mkdir -p "$out"
sleep 4; xdotool key Return            # the intro gives way
sleep 3; xdotool key Escape; sleep 2   # the welcome of the first run closes
shot title
xdotool key Return; sleep 3            # Play
for _ in $(seq 6); do xdotool key space; sleep 0.5; done
shot flight
sleep 12; shot gameover                # no more flaps: the energy runs out
xdotool key Down Return; sleep 3; shot highscores
xdotool key Escape; sleep 2; xdotool key Escape; sleep 2
kill "$game_pid" 2>/dev/null || true
