#!/usr/bin/env bash
# Peak resident memory (VmHWM) of the real game in a five-player local game:
# started in a window under a private Xvfb, set to five players in the local
# set-up, into the first round, one shot fired and flown, then the shop
# after a tank has blown itself up. Prints the peak after each stage.
#
#   bench/memory.sh STAGE
set -euo pipefail
STAGE=$(cd "$1" && pwd)
WORK=$(mktemp -d /tmp/ordnivan-memory.XXXXXX)
GAME_PID=
XVFB_PID=
cleanup() {
    [ -n "$GAME_PID" ] && kill -KILL "$GAME_PID" 2>/dev/null || true
    [ -n "$XVFB_PID" ] && kill -TERM "$XVFB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "memory: $*" >&2; exit 1; }

for n in $(seq 200 249); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
    Xvfb :$n -screen 0 1024x768x24 -noreset -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=:$n
    for i in $(seq 1 100); do
        xdpyinfo >/dev/null 2>&1 && break 2
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
done
[ -n "$XVFB_PID" ] || fail "no Xvfb display could be started"

mkdir -p "$WORK/game"
for f in "$STAGE"/*; do ln -s "$f" "$WORK/game/"; done
(cd "$WORK/game" && exec env ORDNIVAN_TRACE="$WORK/trace.log" "$STAGE/ordnivan" -window) >/dev/null 2>&1 &
GAME_PID=$!

wait_for() {
    local i
    for i in $(seq 1 $((${2:-30} * 10))); do
        grep -q -- "$1" "$WORK/trace.log" 2>/dev/null && return 0
        kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended before '$1'"
        sleep 0.1
    done
    fail "no '$1'"
}
hold() {
    xdotool windowfocus "$(xdotool search --name '^Ordnivan$' | head -n 1)" 2>/dev/null || true
    xdotool keydown "$1" sleep "${2:-0.25}" keyup "$1"
}
peak() { awk '/^VmHWM/ { printf "%.1f MiB", $2 / 1024 }' "/proc/$GAME_PID/status"; }
now() { awk '/^VmRSS/ { printf "%.1f MiB", $2 / 1024 }' "/proc/$GAME_PID/status"; }

wait_for "^main menu" 60
sleep 0.5
echo "main menu:        peak $(peak), now $(now)"
hold Return
wait_for "^local set-up" 10
sleep 0.8
# Down to "Players: 2", then Enter three times: 3, 4, 5.
hold Down 0.05
sleep 0.3
for p in 3 4 5; do
    hold Return 0.15
    wait_for "^players $p" 5
    sleep 0.3
done
hold Up 0.05
sleep 0.3
hold Return 0.15
wait_for "round 1 set up: 5 players" 30
wait_for "cloud 4 at" 10
sleep 1
echo "5-player round:   peak $(peak), now $(now)"
hold space 0.5
wait_for "fires" 10
sleep 6
echo "after a shot:     peak $(peak), now $(now)"
