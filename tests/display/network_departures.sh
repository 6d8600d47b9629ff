# Four real game processes on 127.0.0.1. A client's program is killed
# during another player's turn, and later another client's with its weapon
# grid open on every screen: each time the host declares that machine gone,
# its tank goes on every remaining machine, and the others play on within
# 15 seconds. The two left end with equal turn digests.
source "$(dirname "$0")/lib/display.bash"
NAMES=(host ann bo cy)
source "$(dirname "$0")/lib/machines.bash"
start_xvfb

start_network_game 1

# ---- ann's program dies during the host's turn ----
wait_for host "^turn 1: every machine has begun it" 1 30
kill -KILL "${PID[ann]}"
killed=$(date +%s)
LIVE=(host bo cy)
hold host space 0.25
wait_all "^turn [0-9]* player 0 " 1 30
# Ann's turn would come now: her tank goes once the host has waited ten
# seconds for her machine, on every machine, and bo's turn begins.
wait_all "player 2's tank goes with its machine" 1 15
wait_all "tank 1 destroyed" 1 5
wait_for host "^network turn [0-9]* begins: player 3" 1 5
[ $(($(date +%s) - killed)) -le 15 ] || fail "ann's departure took more than 15 s"
for n in "${LIVE[@]}"; do
    [ "$(count_in "$n" "player 2's machine has gone; its tank goes at turn 2")" -ge 1 ] ||
        fail "$n did not learn that ann went at turn 2"
done

# ---- bo opens the weapon grid, and his program dies ----
wait_for bo "^turn 3: every machine has begun it" 1 30
hold bo Tab 0.15
wait_for host "weapon selection: player 3 opens" 1 10
wait_for cy "weapon selection: player 3 opens" 1 10
tap bo Right
sleep 0.5
kill -KILL "${PID[bo]}"
killed=$(date +%s)
LIVE=(host cy)
# The grid closes on the others and bo's tank blows up.
wait_all "weapon selection: player 3 chooses" 1 15
wait_all "tank 2 destroyed" 1 5
[ $(($(date +%s) - killed)) -le 15 ] || fail "bo's departure took more than 15 s"

# ---- the two left play on: cy, then the host ----
before=$(count_in host "^turn [0-9]* player")
wait_for cy "every machine has begun it" 1 20
hold cy space 0.25
wait_all "^turn [0-9]* player 3 " 1 30
wait_for host "every machine has begun it" 2 20
hold host space 0.25
wait_all "^turn [0-9]* player 0 " 2 30
for n in "${LIVE[@]}"; do alive "$n" || fail "$n is not running"; done
same_turns host cy
echo "network_departures: ann killed in another's turn and bo killed with his grid open were each declared gone within 15 s; host and cy played on with $(turn_lines host | wc -l) equal turn digests"
