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

# Lines of the trace matching a pattern.
trace_count() { grep -c -- "$1" "$WORK/trace.log" 2>/dev/null || true; }

# Waits up to $3 seconds until the trace holds at least $2 lines matching $1.
wait_for_count() {
    local pattern=$1 count=$2 limit=${3:-30} i
    for i in $(seq 1 $((limit * 10))); do
        [ "$(trace_count "$pattern")" -ge "$count" ] && return 0
        kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended before $count x '$pattern'"
        sleep 0.1
    done
    fail "fewer than $count x '$pattern' within $limit s"
}

shots() { find "$WORK/game" -maxdepth 1 -name 'scrshot*.pcx' | wc -l; }

# F12 held briefly; the newest screenshot becomes $1.png.
screenshot() {
    local before after i
    before=$(shots)
    hold F12 0.15
    for i in $(seq 1 30); do
        after=$(shots)
        [ "$after" -gt "$before" ] && break
        sleep 0.1
    done
    [ "$after" -gt "$before" ] || fail "F12 saved no screenshot for $1"
    sleep 0.2
    convert "$(ls -t "$WORK/game"/scrshot*.pcx | head -n 1)" "$WORK/$1.png" || fail "the screenshot for $1 is not a picture"
}

# A local two-player game: Enter on "Local Game" in the main menu and on
# "Start" in the local set-up.
pressed_menu=0
pressed_setup=0
for i in $(seq 1 600); do
    grep -q "entering the frame loop" "$WORK/trace.log" 2>/dev/null && break
    kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended before the round"
    if [ $pressed_setup -lt 3 ] && grep -q "local set-up" "$WORK/trace.log" 2>/dev/null; then
        hold Return
        pressed_setup=$((pressed_setup + 1))
        sleep 1
    elif [ $pressed_menu -lt 3 ] && grep -q "main menu" "$WORK/trace.log" 2>/dev/null; then
        sleep 0.5
        hold Return
        pressed_menu=$((pressed_menu + 1))
        sleep 1
    fi
    sleep 0.1
done
wait_for_trace "entering the frame loop" 5
wait_for_count "round 1 set up" 1 20
wait_for_count "cloud 4 at" 1 10
sleep 1.5
first_tanks=$(grep -o 'tank [0-9] at [0-9]*,[0-9]*' "$WORK/trace.log" | head -n 2 | tr '\n' ' ')
screenshot 1-round-start

# Player 1 turns the turret and fires: the power is where space was let go.
hold Left 0.6
hold space 0.5
wait_for_count "player 1 fires" 1 10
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
wait_for_count "player 2 fires" 1 10
sleep 5
screenshot 3-after-second-shot

# Player 1 blows the own tank up; the round ends with player 2 the winner.
# No key may go down during the explosion (it would end the winner's
# message at once), so the explosion is captured from the window.
hold d 0.1
wait_for_count "^asking: Blow up" 1 5
hold Return 0.1
wait_for_count "tank 0 destroyed" 1 10
sleep 0.2
capture_window "$WORK/4-explosion.png"
wait_for_count "player 2 wins" 1 10
sleep 0.5
capture_window "$WORK/5-winner.png"
# The message, in the large font across the middle of the screen.
[ "$(colours_in "$WORK/5-winner.png" 300x40+250+280)" -gt 2 ] || fail "no message in the middle of the screen"

# A key shows the standings, which go by themselves, and the shop opens;
# each player is named before the visit, and Escape for each leaves it.
hold Return 0.2
wait_for_count "^standings after round 1 of" 1 10
wait_for_count "shop opens" 1 15
wait_for_count "^shop: player 1's turn" 1 10
sleep 0.8
capture_window "$WORK/6-shop.png"
hold Escape 0.2
wait_for_count "^shop: player 2's turn" 1 10
sleep 0.8
hold Escape 0.2
wait_for_count "shop closed" 1 15
wait_for_count "round 1 set up" 2 20
wait_for_count "cloud 4 at" 2 10
sleep 2
# Where the new round placed them: the two lines after its set-up (later
# ones tell of tanks that slid or fell).
second_tanks=$(grep -A 2 'set up:' "$WORK/trace.log" | grep -o 'tank [0-9] at [0-9]*,[0-9]*' |
    tail -n 2 | tr '\n' ' ')
[ "$first_tanks" != "$second_tanks" ] || fail "the new round stands on the old landscape: $second_tanks"
screenshot 7-new-round

# The loser has the first turn of the new round.
hold space 0.3
wait_for_count "player 1 fires" 2 10
kill -0 "$GAME_PID" || fail "the game is not running"
echo "rounds: $shot; player 2 fired; D destroyed tank 0; player 2 won; shop; new round ($second_tanks) opened by player 1; pictures in $WORK"
