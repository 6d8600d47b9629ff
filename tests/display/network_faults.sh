# Three real game processes play twenty turns over a network that loses,
# doubles, delays and reorders a tenth of the datagrams of every machine
# (the kit's own fault injection, seeded differently on each). Whoever has
# the turn fires; a round that ends goes through the shop into the next.
# All three must stay one battle: every turn's digest line is the same in
# all three traces.
source "$(dirname "$0")/lib/display.bash"
NAMES=(host ann bo)
FAULTS="drop=0.1,dup=0.1,delay=0.1,reorder=0.1,delay_ms=60"
source "$(dirname "$0")/lib/machines.bash"
start_xvfb

start_machine host 11
host_from host
start_machine ann 12
join_from ann 2
start_machine bo 13
join_from bo 3
wait_for host "joined as player 3" 1 10
sleep 0.5
tap host Return
wait_all "network game starts with 3 players" 1 15
wait_all "round 1 set up: 3 players" 1 30

# Through the winner's message and the shop, each player leaving it at once.
through_the_shop() {
    local shop=$1 n i
    for n in "${NAMES[@]}"; do
        wait_for "$n" "player [0-9] wins" "$shop" 20
        hold "$n" Return 0.2
        wait_for "$n" "shop $shop: waiting for every machine" 1 20
    done
    wait_all "shop $shop: open" 1 30
    sleep 1
    for n in "${NAMES[@]}"; do
        hold "$n" Escape 0.3
        for i in $(seq 1 40); do
            [ "$(count_in "$n" "shop $shop: player [0-9] has finished")" -ge 1 ] && break
            sleep 0.1
        done
        [ "$(count_in "$n" "shop $shop: player [0-9] has finished")" -ge 1 ] || hold "$n" Escape 0.3
        wait_for "$n" "shop $shop: player [0-9] has finished" 1 10
    done
    wait_all "shop $shop: every player has finished" 1 30
    wait_all "round 1 set up: 3 players" $((shop + 1)) 30
}

started=$(date +%s)
passed=0
turn=1
shops=0
while [ "$passed" -lt 20 ]; do
    [ $(($(date +%s) - started)) -lt 150 ] || fail "only $passed turns in 150 s"
    if [ "$(count_in host "round over")" -gt "$shops" ]; then
        shops=$((shops + 1))
        through_the_shop "$shops"
    fi
    wait_for host "^network turn $turn begins" 1 30
    who=$(player_of_turn "$turn")
    [ -n "$who" ] || fail "no player for network turn $turn"
    wait_for "$who" "^turn $turn: every machine has begun it" 1 30
    before=$(count_in host "^turn [0-9]* player")
    rounds_before=$(count_in host "round over")
    hold "$who" space 0.25
    # The turn passes everywhere, or the shot ends the round.
    for i in $(seq 1 300); do
        [ "$(count_in host "^turn [0-9]* player")" -gt "$before" ] && break
        [ "$(count_in host "round over")" -gt "$rounds_before" ] && break
        sleep 0.1
    done
    if [ "$(count_in host "round over")" -gt "$rounds_before" ]; then
        # The round's last turn has no turn line; the next round's first
        # turn is the next network turn.
        passed=$((passed + 1))
    else
        wait_all "^turn [0-9]* player" $((before + 1)) 30
        passed=$((passed + 1))
    fi
    turn=$((turn + 1))
done
for n in "${NAMES[@]}"; do alive "$n" || fail "$n is not running"; done
sleep 1
same_turns host ann bo
lines=$(turn_lines host | wc -l)
[ "$lines" -ge 19 ] || fail "only $lines turn lines"
echo "network_faults: $passed turns in $(($(date +%s) - started)) s with 10% loss, duplication, delay and reordering on every machine; $lines turn digests equal on all three"
