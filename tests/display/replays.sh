# A short match played on the real display, then watched again from the
# main menu's Replays at 8x to its end. The match: one round of two people;
# player 1 fires a shot, player 2 blows up the own tank. Its replay file is
# checked headless by ordnivan-sim; the window's replay must pass every
# turn with the digests the match printed and end on the same final
# standings, picture and all.
source "$(dirname "$0")/lib/display.bash"
trap 'if [ -n "$GAME_PID" ]; then kill -KILL "$GAME_PID" 2>/dev/null || true; fi; cleanup' EXIT
start_xvfb
make_game_folder "$WORK/game"
start_game "$WORK/game" -window

tap() { press_key "$1" 0.05; sleep 0.3; }

# The match: one round.
wait_for_trace "^main menu" 40
sleep 0.5
tap Return
wait_for_trace "^local set-up" 10
sleep 0.6
tap Down
tap Down
tap_until "^rounds 1$" Left 14
tap Up
tap Up
tap Return
wait_for_trace "^local game: 2 players, 1 rounds" 10
wait_for_trace "replay: recording to " 30
wait_for_trace "^banner closed" 15
# Player 1 thinks for three seconds (the replay's time to be sped up), turns
# the turret a little up and fires at a middling power.
sleep 3
press_key Left 0.4
press_key space 0.7
wait_for_trace "^player 1 fires" 10
wait_for_trace "^turn 1 player" 60
wait_for_trace_count "^banner closed" 2 15
sleep 0.8
# Player 2 gives up the round.
tap d
wait_for_trace "^asking: Blow up" 5
tap Return
wait_for_trace "player 1 wins" 20
sleep 0.5
press_key Return 0.2
wait_for_trace "^final standings: " 15
sleep 0.6
screenshot 1-final-standings
grep '^standings: ' "$WORK/trace.log" >"$WORK/standings-played.txt"
grep '^turn [0-9]* player' "$WORK/trace.log" | sed 's/^turn [0-9]* //' >"$WORK/turns-played.txt"
[ -s "$WORK/turns-played.txt" ] || fail "the match printed no turn"
press_key Return 0.2
wait_for_trace_count "^main menu" 2 20
sleep 1

# The replay file, whole, in the player's data folder; headless it plays
# to the digests it recorded.
file=$(sed -n 's/^replay: recording to //p' "$WORK/trace.log" | head -n 1)
case "$file" in "$XDG_DATA_HOME"/ordnivan/replays/*.replay) ;; *) fail "replay written to '$file'" ;; esac
[ -s "$file" ] || fail "no replay at $file"
"$STAGE/ordnivan-sim" --replay "$file" --data "$STAGE" >"$WORK/sim.txt" 2>"$WORK/sim.err" ||
    fail "ordnivan-sim refused the replay: $(cat "$WORK/sim.err")"
grep -q '^replay matches: ' "$WORK/sim.txt" || fail "ordnivan-sim did not check the replay"

# Replays: the sixth item; the newest replay is the first line.
# From here the trace is read after the match's lines.
from=$(($(wc -l <"$WORK/trace.log") + 1))
tap Down
tap Down
tap Down
tap Down
tap Down
tap Return
wait_for_trace "^chosen: Replays" 5
wait_for_trace "^replays menu" 10
sleep 0.6
capture_window "$WORK/2-replays-list.png"
tap Return
wait_for_trace "^replay chosen: " 5
wait_for_trace_count "round 1 set up" 2 30
# 1x, 2x, 4x, 8x: a step at a time, pressed again (at most twice more) where
# a loaded machine's frame missed the tap.
for speed in 2 4 8; do
    for i in 1 2 3; do
        press_key equal 0.05
        for j in $(seq 1 20); do
            [ "$(trace_count "^replay: speed $speed")" -ge 1 ] && break 2
            sleep 0.1
        done
    done
done
wait_for_trace "^replay: speed 8" 10
wait_for_trace_count "^final standings: " 2 120
sleep 0.6
screenshot 3-replayed-standings
tail -n +"$from" "$WORK/trace.log" | grep -a '^standings: ' >"$WORK/standings-replayed.txt"
tail -n +"$from" "$WORK/trace.log" | grep -a '^turn [0-9]* player' | sed 's/^turn [0-9]* //' >"$WORK/turns-replayed.txt"
cmp -s "$WORK/standings-played.txt" "$WORK/standings-replayed.txt" ||
    fail "the replay's standings differ: $(diff "$WORK/standings-played.txt" "$WORK/standings-replayed.txt")"
cmp -s "$WORK/turns-played.txt" "$WORK/turns-replayed.txt" ||
    fail "the replay's turns differ: $(diff "$WORK/turns-played.txt" "$WORK/turns-replayed.txt")"
# The standings panel as the match showed it.
d=$(differing_in "$WORK/1-final-standings.png" "$WORK/3-replayed-standings.png" 600x300+100+150)
[ "$d" -lt 200 ] || fail "the replayed final standings differ in $d pixels"
press_key Return 0.2
wait_for_trace_count "^main menu" 3 20
kill -0 "$GAME_PID" || fail "the game is not running"
echo "replays: $(wc -l <"$WORK/turns-played.txt") turns replayed at 8x with the match's digests and standings; $(stat -c %s "$file") bytes; pictures in $WORK"
