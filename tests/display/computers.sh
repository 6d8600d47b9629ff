# Computer players on the real display. First a game of two computers
# started from the command line plays a round to its end and goes on into
# the next with no key pressed (F12 only, for the picture); then a person
# against a computer: the person fires with the space bar, the computer
# takes its turn by itself, and the turn comes back to the person.
source "$(dirname "$0")/lib/display.bash"
trap 'if [ -n "$GAME_PID" ]; then kill -KILL "$GAME_PID" 2>/dev/null || true; fi; cleanup' EXIT
start_xvfb
make_game_folder "$WORK/game"

# --- Two computers, no key pressed. ---
start_game "$WORK/game" -window -play computer:expert,computer:novice
wait_for_trace "seat 1: computer expert" 40
wait_for_trace "seat 2: computer novice" 5
wait_for_trace "computer 1 (expert) decides" 40
wait_for_trace "player 1 fires" 30
wait_for_trace "computer 2 (novice) decides" 60
wait_for_trace "player 2 fires" 30
screenshot two_computers
wait_for_trace "player [12] wins" 240
wins_line=$(grep -n "player [12] wins" "$WORK/trace.log" | head -n 1 | cut -d: -f1)
# The next round begins and its first computer decides, still with no key.
for i in $(seq 1 900); do
    tail -n +"$wins_line" "$WORK/trace.log" | grep -q "decides" && break
    kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended after the first round"
    sleep 0.1
done
tail -n +"$wins_line" "$WORK/trace.log" | grep -q "decides" ||
    fail "no computer decided in the round after the first round's end"
kill -KILL "$GAME_PID" 2>/dev/null || true
wait "$GAME_PID" 2>/dev/null || true
GAME_PID=

# --- A person against a computer. ---
rm -f "$WORK/trace.log"
# Each run numbers its screenshots from 0 again.
mv "$WORK/game"/scrshot*.pcx "$WORK/" 2>/dev/null || true
start_game "$WORK/game" -window -play person,computer:gunner
wait_for_trace "seat 2: computer gunner" 40
wait_for_trace "entering the frame loop" 40
sleep 1
# Space held past the gauge's first steps: the person's shot.
press_key space 0.6
wait_for_trace "player 1 fires" 20
wait_for_trace "computer 2 (gunner) decides" 90
screenshot computer_turn
wait_for_trace "player 2 fires" 40
# The turn is the person's again: two turns have passed.
wait_for_trace_count "^turn [0-9]* player" 2 90
grep -q "player 2 fires" "$WORK/trace.log" || fail "the computer never fired"
echo "computers: a round of two computers ended and the next began with no key; a person and a computer played a turn each"
