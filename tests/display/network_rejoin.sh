# Three real game processes on 127.0.0.1. bo's program is killed after the
# first turn; the host declares it gone and its tank goes. bo's program is
# started again, chooses Join Game with the host's address and gets its
# seat back: at the start of a turn the host takes it in, sends it the
# battle, and from then on its turn digests are the host's. The others
# hear that player 3 is back. bo's window is looked at once it is back.
source "$(dirname "$0")/lib/display.bash"
NAMES=(host ann bo)
source "$(dirname "$0")/lib/machines.bash"
start_xvfb

start_machine host 31
host_from host
start_machine ann 32
join_from ann 2
start_machine bo 33
join_from bo 3
wait_for host "joined as player 3" 1 10
sleep 0.5
tap host Return
wait_all "network game starts with 3 players" 1 15
wait_all "round 1 set up: 3 players" 1 30

# Plays network turn $1: whoever has it fires, unless that player's machine
# has gone (its tank goes and the turn passes by itself).
play_turn() {
    local turn=$1 who before i
    wait_for host "^network turn $turn begins" 1 40
    who=$(player_of_turn "$turn")
    [ -n "$who" ] || fail "no player for network turn $turn"
    if ! alive "$who" 2>/dev/null; then return; fi
    wait_for "$who" "^turn $turn: every machine has begun it" 1 40
    before=$(count_in host "^turn [0-9]* player")
    hold "$who" space 0.2
    for i in $(seq 1 300); do
        [ "$(count_in host "^turn [0-9]* player")" -gt "$before" ] && break
        [ "$(count_in host "round over")" -gt 0 ] && fail "the round ended at turn $turn: too short a test"
        sleep 0.1
    done
}

play_turn 1
wait_all "^turn [0-9]* player" 1 30
kill -KILL "${PID[bo]}"
LIVE=(host ann)
turn=2
while [ "$(count_in host "player 3's machine has gone")" -lt 1 ]; do
    play_turn $turn
    turn=$((turn + 1))
    [ "$turn" -lt 12 ] || fail "bo's machine was never declared gone"
done
wait_for host "player 3's tank goes with its machine" 1 40

# bo starts again and joins as before.
NAMES=(host ann bo2)
start_machine bo2 34
join_from bo2 3
wait_for bo2 "back in the running game at turn" 1 60 &
waiter=$!
for i in $(seq 1 6); do
    [ "$(count_in bo2 "back in the running game")" -ge 1 ] && break
    play_turn $turn
    turn=$((turn + 1))
done
wait "$waiter" || fail "bo2 was never taken back in"
back=$(grep -E "^back in the running game at turn" "$(trace_of bo2)" | sed -E 's/.* turn ([0-9]+)$/\1/')
wait_for bo2 "^turn $back: back in the game" 1 20
wait_for host "^turn $back: player 3 is taken back in" 1 5
wait_for ann "^turn [0-9]*: player 3's machine is back" 1 10
sleep 1
import -window "${WIN[bo2]}" "$WORK/bo2-back.png" 2>/dev/null || fail "cannot capture bo2's window"
# Two more turns watched by the returning machine.
LIVE=(host ann bo2)
[ "$turn" -gt "$back" ] || turn=$back
end=$((turn + 2))
while [ "$turn" -lt "$end" ]; do
    play_turn $turn
    turn=$((turn + 1))
done
wait_for bo2 "^turn [0-9]* player" 2 30
sleep 1
for n in host ann bo2; do alive "$n" || fail "$n is not running"; done
for n in host ann bo2; do
    [ "$(count_in "$n" "disagree")" = 0 ] || fail "$n shows a disagreement"
done
# The digests bo2 reports are the host's last ones (the turn counters of
# the traces count from each program's start, so only the rest is compared).
mine=$(turn_lines bo2 | sed -E 's/^turn [0-9]+ //')
count=$(echo "$mine" | wc -l)
theirs=$(turn_lines host | sed -E 's/^turn [0-9]+ //' | tail -n "$count")
[ "$mine" = "$theirs" ] || fail "bo2's turns differ from the host's: $mine / $theirs"
[ "$(colours_in "$WORK/bo2-back.png" 800x500+0+100)" -ge 4 ] || fail "bo2's view is nearly empty"
echo "network_rejoin: bo's program killed, declared gone, started again and taken back in at turn $back; $count turn digests equal to the host's"
