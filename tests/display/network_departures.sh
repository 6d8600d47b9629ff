# Four real game processes on 127.0.0.1. A client's program is killed
# during another player's turn, and later another client's with its weapon
# grid open on every screen: each time the host declares that machine gone,
# every remaining machine says so, and the seat is kept with its tank.
# For ann the host presses W: every machine stands still with the time left
# shown, until Escape on the host ends the wait and a Gunner plays her seat.
# bo's open turn passes without a shot on every machine, and the host
# presses 4: an Expert plays his seat. The computers play their turns with
# nobody's keys, and the two machines left end with equal turn digests;
# their replays play again to the host's.
source "$(dirname "$0")/lib/display.bash"
NAMES=(host ann bo cy)
source "$(dirname "$0")/lib/machines.bash"
start_xvfb

start_network_game 1
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
blue_share() {
    convert "$1" -crop 400x30+200+70 +repage -fx '(b>0.45&&r<0.1&&g<0.1)?1:0' -format '%[fx:mean]' info:
}

# ---- ann's program dies during the host's turn; the host waits ----
wait_for host "^turn 1: every machine has begun it" 1 30
kill -KILL "${PID[ann]}"
killed=$(date +%s.%N)
LIVE=(host bo cy)
hold host space 0.25
wait_all "^turn [0-9]* player 0 " 1 30
# Ann's turn would come now: once the host has waited ten seconds for her
# machine, every machine says she has left, and nobody's tank goes.
wait_all "player 2's machine has gone; its seat is kept from turn 2" 1 15
wait_all "has left; the seat of player 2 is kept" 1 5
gone=$(date +%s.%N)
ann_gone=$(secs "$killed" "$gone")
[ "${ann_gone%.*}" -le 15 ] || fail "ann's departure took more than 15 s"
press_until_trace host w "waiting for player 2 to come back"
wait_all "waiting for player 2 to come back" 1 5
sleep 1.5
import -window "${WIN[cy]}" "$WORK/cy-waiting.png" 2>/dev/null || fail "cannot capture cy's window"
awk -v b="$(blue_share "$WORK/cy-waiting.png")" 'BEGIN { exit !(b > 0.5) }' ||
    fail "cy shows no notice of the wait"
# Nobody acts while the game waits: ann's turn has not been let go.
[ "$(count_in host "^turn 2: every machine has begun it")" = 0 ] || fail "ann's turn went during the wait"
before=$(count_in host "^turn [0-9]* player")
sleep 2
[ "$(count_in host "^turn [0-9]* player")" = "$before" ] || fail "a turn passed during the wait"
press_until_trace host Escape "the host ends the wait"
ended=$(date +%s.%N)
wait_all "a computer (gunner) plays for player 2" 1 5
wait_for host "^turn 2: every machine has begun it" 1 10
ann_on=$(secs "$ended" "$(date +%s.%N)")
# The Gunner plays ann's turn with nobody's keys.
wait_all "^turn [0-9]* player 1 " 1 40
[ "$(count_in host "tank 2 destroyed")" = 0 ] || fail "ann's tank went with her machine"

# ---- bo opens the weapon grid, and his program dies ----
wait_for bo "^turn 3: every machine has begun it" 1 30
hold bo Tab 0.15
wait_for host "weapon selection: player 3 opens" 1 10
wait_for cy "weapon selection: player 3 opens" 1 10
tap bo Right
sleep 0.5
kill -KILL "${PID[bo]}"
killed=$(date +%s.%N)
LIVE=(host cy)
# The grid closes on the others and bo's turn passes without a shot.
wait_all "weapon selection: player 3 chooses" 1 15
wait_all "player 3's turn passes without a shot" 1 5
passed=$(date +%s.%N)
[ "$(secs "$killed" "$passed" | cut -d. -f1)" -le 15 ] || fail "bo's departure took more than 15 s"
wait_all "has left; the seat of player 3 is kept" 1 5
press_until_trace host 4 "a computer (expert) takes the seat of player 3"
wait_all "a computer (expert) plays for player 3" 1 5
chosen=$(date +%s.%N)

# ---- the others play on: cy, the host, the Gunner and the Expert ----
wait_for cy "every machine has begun it" 1 20
bo_on=$(secs "$killed" "$(date +%s.%N)")
hold cy space 0.25
wait_all "^turn [0-9]* player 3 " 1 30
play_resumed=$(date +%s.%N)
wait_for host "every machine has begun it" 2 20
hold host space 0.25
wait_all "^turn [0-9]* player 0 " 2 30
wait_all "^turn [0-9]* player 1 " 2 40
wait_all "^turn [0-9]* player 2 " 2 40
for n in "${LIVE[@]}"; do alive "$n" || fail "$n is not running"; done
for n in "${LIVE[@]}"; do
    [ "$(count_in "$n" "tank [23] destroyed")" = 0 ] || fail "$n: a departed player's tank went"
done
same_turns host cy
# Each replay, the departed players' passed turn and the computers' turns
# in it, plays again to the host's digests.
same_replays host host cy
echo "network_departures: ann killed in another's turn was declared gone in $ann_gone s; the game waited for her until Escape, and a Gunner's turn went $ann_on s after it; bo killed with his grid open had his turn passed $(secs "$killed" "$passed") s later, an Expert chosen, and cy's turn went $bo_on s after the kill; host and cy played on with $(turn_lines host | wc -l) equal turn digests"
