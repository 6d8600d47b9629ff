# A local two-player game played turn by turn on the real display: the first
# player turns the turret and fires with the space bar, the turn passes and
# the second player fires, then the first blows up the own tank with D; the
# second is announced the winner, a key opens the shop, Escape for each
# player leaves it, and a new round begins on a new landscape with the loser
# to play. F12 screenshots and window captures are kept as evidence.
source "$(dirname "$0")/lib/display.bash"
# The library's own handler of a polite kill can deadlock inside the X lock
# while the game is drawing, so the game is ended for certain first.
trap 'if [ -n "$GAME_PID" ]; then kill -KILL "$GAME_PID" 2>/dev/null || true; fi; cleanup' EXIT
start_xvfb
make_game_folder "$WORK/game"
start_game "$WORK/game" -window

# Holds a key for the given seconds (the game looks at keys once a tick).
hold() {
    xdotool windowfocus "$(game_window)" 2>/dev/null || true
    xdotool keydown "$1"
    sleep "${2:-0.25}"
    xdotool keyup "$1"
}

start_local_game_from_menu
wait_for_trace "entering the frame loop" 5
wait_for_trace_count "round 1 set up" 1 20
wait_for_trace_count "cloud 4 at" 1 10
sleep 1.5
first_tanks=$(grep -o 'tank [0-9] at [0-9]*,[0-9]*' "$WORK/trace.log" | head -n 2 | tr '\n' ' ')
screenshot 1-round-start

# Player 1 turns the turret and fires: the power is where space was let go.
hold Left 0.6
hold space 0.5
wait_for_trace_count "player 1 fires" 1 10
shot=$(grep -o 'player 1 fires .*' "$WORK/trace.log" | head -n 1)
angle=$(echo "$shot" | sed -E 's/.* at (-?[0-9]+) degrees.*/\1/')
power=$(echo "$shot" | sed -E 's/.*power ([0-9]+)$/\1/')
[ "$angle" -ne 45 ] && [ "$angle" -ne 135 ] || fail "the turret did not turn: $shot"
[ "$power" -ge 4 ] && [ "$power" -le 30 ] || fail "half a second of space gave power $power"
sleep 0.3
screenshot 2-shot-in-flight

# The shot lands and the turn passes: space now fires for player 2.
sleep 5
hold space 0.3
wait_for_trace_count "player 2 fires" 1 10
sleep 5
screenshot 3-after-second-shot

# Player 1 blows the own tank up; the round ends with player 2 the winner.
# No key may go down during the explosion (it would end the winner's
# message at once), so the explosion is captured from the window.
hold d 0.1
wait_for_trace_count "^asking: Blow up" 1 5
hold Return 0.1
wait_for_trace_count "tank 0 destroyed" 1 10
sleep 0.2
capture_window "$WORK/4-explosion.png"
wait_for_trace_count "player 2 wins" 1 10
sleep 0.5
capture_window "$WORK/5-winner.png"
# The message, in the large font across the middle of the screen.
[ "$(colours_in "$WORK/5-winner.png" 300x40+250+280)" -gt 2 ] || fail "no message in the middle of the screen"

# A key shows the standings, which go by themselves, and the shop opens;
# each player is named before the visit, and Escape for each leaves it.
hold Return 0.2
wait_for_trace_count "^standings after round 1 of" 1 10
wait_for_trace_count "shop opens" 1 15
wait_for_trace_count "^shop: player 1's turn" 1 10
sleep 0.8
capture_window "$WORK/6-shop.png"
hold Escape 0.2
wait_for_trace_count "^shop: player 2's turn" 1 10
sleep 0.8
hold Escape 0.2
wait_for_trace_count "shop closed" 1 15
wait_for_trace_count "round 1 set up" 2 20
wait_for_trace_count "cloud 4 at" 2 10
sleep 2
# Where the new round placed them: the two lines after its set-up (later
# ones tell of tanks that slid or fell).
second_tanks=$(grep -A 2 'set up:' "$WORK/trace.log" | grep -o 'tank [0-9] at [0-9]*,[0-9]*' |
    tail -n 2 | tr '\n' ' ')
[ "$first_tanks" != "$second_tanks" ] || fail "the new round stands on the old landscape: $second_tanks"
screenshot 7-new-round

# The loser has the first turn of the new round.
hold space 0.3
wait_for_trace_count "player 1 fires" 2 10
kill -0 "$GAME_PID" || fail "the game is not running"
echo "rounds: $shot; player 2 fired; D destroyed tank 0; player 2 won; shop; new round ($second_tanks) opened by player 1; pictures in $WORK"
