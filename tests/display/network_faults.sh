# Three real game processes play twenty turns over a network that loses,
# doubles, delays and reorders a tenth of the datagrams of every machine
# (the kit's own fault injection, seeded differently on each). Whoever has
# the turn fires; a round that ends goes through the shop into the next.
# All three must stay one battle: every turn's digest line is the same in
# all three traces.
#
# For measuring by hand: ORDNIVAN_TEST_FAULTS replaces the faults (for
# instance "drop=0.4"), ORDNIVAN_TEST_TURNS the number of turns and
# ORDNIVAN_TEST_SECONDS the time allowed for them; the last line then
# reports the turns played and the time per turn.
source "$(dirname "$0")/lib/display.bash"
NAMES=(host ann bo)
FAULTS=${ORDNIVAN_TEST_FAULTS-"drop=0.1,dup=0.1,delay=0.1,reorder=0.1,delay_ms=60"}
TURNS=${ORDNIVAN_TEST_TURNS:-20}
SECONDS_ALLOWED=${ORDNIVAN_TEST_SECONDS:-150}
source "$(dirname "$0")/lib/machines.bash"
start_xvfb

start_network_game 11

# Through the winner's message and the shop, each player leaving it at once.
through_the_shop() {
    local shop=$1 n
    for n in "${NAMES[@]}"; do
        wait_for "$n" "player [0-9] wins" "$shop" 20
    done
    enter_shop "$shop" 30
    sleep 1
    leave_shop "$shop"
    wait_all "shop $shop: every player has finished" 1 30
    wait_all "round 1 set up: 3 players" $((shop + 1)) 30
}

started=$(date +%s)
passed=0
turn=1
shops=0
while [ "$passed" -lt "$TURNS" ]; do
    [ $(($(date +%s) - started)) -lt "$SECONDS_ALLOWED" ] || fail "only $passed turns in $SECONDS_ALLOWED s"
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
[ "$lines" -ge $((TURNS - 1)) ] || fail "only $lines turn lines"
took=$(($(date +%s) - started))
echo "network_faults: $passed turns in $took s ($(python3 -c "print(round($took / $passed, 2))") s a turn) with faults '$FAULTS' on every machine; $lines turn digests equal on all three"
