# Three real game processes on 127.0.0.1 play through a hostile neighbour:
# every machine's kit forges envelopes with three in ten of the datagrams
# on its bound links (another token, a new incarnation from its own
# address, an acknowledgement far ahead) and floods every address it keeps
# a link for from 100 new addresses a second, on top of a lossy network. The game goes
# on with equal digests on every machine and no live machine is declared
# gone. Then bo's program is killed and declared gone; the host chooses to
# wait for bo, and everybody stands still until bo's program, started again
# (its kit forging and flooding too), takes its seat back through the
# flood; its digests are the others' from then on.
#
# For measuring by hand: ORDNIVAN_TEST_FAULTS replaces the faults and
# ORDNIVAN_TEST_TURNS the turns played before bo is killed.
source "$(dirname "$0")/lib/display.bash"
NAMES=(host ann bo)
FAULTS=${ORDNIVAN_TEST_FAULTS-"drop=0.05,forge=0.3,flood=100"}
TURNS=${ORDNIVAN_TEST_TURNS:-6}
source "$(dirname "$0")/lib/machines.bash"
start_xvfb

start_network_game 31

# Plays network turn $1: whoever has it fires.
play_turn() {
    local turn=$1 who before rounds i
    wait_for host "^network turn $turn begins" 1 40
    who=$(player_of_turn "$turn")
    [ -n "$who" ] || fail "no player for network turn $turn"
    alive "$who" 2>/dev/null || return 0
    wait_for "$who" "^turn $turn: every machine has begun it" 1 40
    before=$(count_in host "^turn [0-9]* player")
    rounds=$(count_in host "round over")
    hold "$who" space 0.2
    for i in $(seq 1 300); do
        [ "$(count_in host "^turn [0-9]* player")" -gt "$before" ] && break
        [ "$(count_in host "round over")" -gt "$rounds" ] && fail "the round ended at turn $turn: too short a test"
        sleep 0.1
    done
}
digests_of() { turn_lines "$1" | sed -E 's/^turn [0-9]+ //'; }
# The latest of the kit's counters in a machine's trace: $2 is the word
# before the number ("forged", "flood", ...).
latest_count() {
    grep -E "^turn [0-9]+: kit dropped" "$(trace_of "$1")" | tail -n 1 |
        sed -E "s/.* ([0-9]+) $2.*/\1/"
}

started=$(date +%s)
for turn in $(seq 1 "$TURNS"); do play_turn "$turn"; done
wait_all "^turn [0-9]* player" "$TURNS" 30
same_turns host ann bo
took=$(($(date +%s) - started))
for n in host ann bo; do
    [ "$(count_in "$n" "machine has gone")" = 0 ] || fail "$n declared a live machine gone"
    [ "$(count_in "$n" "disagree")" = 0 ] || fail "$n shows a disagreement"
    dropped=$(latest_count "$n" "forged,")
    [ -n "$dropped" ] && [ "$dropped" -gt 0 ] || fail "$n's kit dropped nothing forged"
done
flood=$(grep -E "^turn [0-9]+: kit dropped" "$(trace_of host)" | tail -n 1 | sed -E 's/.* ([0-9]+) flood$/\1/')
[ -n "$flood" ] && [ "$flood" -gt 0 ] || fail "the host's kit sent no flood"

# ---- bo's program dies, starts again and comes back through the flood ----
# The host waits for bo: nobody plays from the next turn's start until bo's
# new machine is taken back in.
current_turn() { grep -o '^network turn [0-9]* begins' "$(trace_of host)" | tail -n 1 | awk '{print $3}'; }
# Plays the current turn when its player may act; false when nobody may.
play_if_free() {
    local turn who
    turn=$(current_turn)
    who=$(player_of_turn "$turn")
    alive "$who" 2>/dev/null || return 1
    [ "$(count_in "$who" "^turn $turn: every machine has begun it")" -ge 1 ] || return 1
    play_turn "$turn"
}
kill -KILL "${PID[bo]}"
killed=$(date +%s)
LIVE=(host ann)
wait_for host "player 3's machine has gone" 1 25
wait_all "has left; the seat of player 3 is kept" 1 5
press_until_trace host w "waiting for player 3 to come back"
wait_all "waiting for player 3 to come back" 1 10
[ "$(count_in host "destroyed")" = 0 ] || fail "a tank went with bo's machine"
NAMES=(host ann bo2)
start_machine bo2 34
join_from bo2 3
for i in $(seq 1 200); do
    [ "$(count_in bo2 "back in the running game")" -ge 1 ] && break
    play_if_free || sleep 0.3
done
wait_for bo2 "back in the running game at turn" 1 40
back=$(grep -E "^back in the running game at turn" "$(trace_of bo2)" | sed -E 's/.* turn ([0-9]+)$/\1/')
wait_for bo2 "^turn $back: back in the game" 1 20
wait_for host "^turn $back: player 3 is taken back in" 1 5
waited=$(($(date +%s) - killed))
LIVE=(host ann bo2)
turn=$back
for i in 1 2 3; do
    play_turn $turn
    turn=$((turn + 1))
done
wait_for bo2 "^turn [0-9]* player" 2 30
sleep 1
for n in host ann bo2; do alive "$n" || fail "$n is not running"; done
[ "$(count_in host "player 2's machine has gone")" = 0 ] || fail "ann was declared gone"
mine=$(digests_of bo2)
count=$(echo "$mine" | wc -l)
[ "$(digests_of host | tail -n "$count")" = "$mine" ] || fail "bo2's turns differ from the host's"
[ "$(digests_of ann | tail -n "$count")" = "$mine" ] || fail "bo2's turns differ from ann's"
same_turns host ann
import -window "${WIN[bo2]}" "$WORK/bo2-back.png" 2>/dev/null || fail "cannot capture bo2's window"
[ "$(colours_in "$WORK/bo2-back.png" 800x500+0+100)" -ge 4 ] || fail "bo2's view is nearly empty"
echo "network_hostile: $TURNS turns in $took s with '$FAULTS' on every machine, digests equal; host's kit dropped $(latest_count host "forged,") forged envelopes and sent $flood flood envelopes; bo restarted, joined through the flood and was taken back in at turn $back, $waited s after it was killed; its $count turn digests are the others'"
