# Three real game processes on 127.0.0.1, and the two ways a machine gets
# the host's whole battle.
# 1. bo's battle strays from the others' as network turn 2 ends (one draw
#    more, as ORDNIVAN_STRAY_AT_TURN asks). The host sees bo's digest
#    differ and sends bo its battle as turn 3 begins: no disagreement is
#    shown, and every later digest is the same on all three.
# 2. bo's program is killed; the host declares it gone and its tank goes.
#    bo's program is started again, joins with the host's address and gets
#    its seat back: taken in at a turn's start, sent the battle, its turn
#    digests are the host's from then on. The host then blows its own tank
#    up, the round ends, all three go through the shop, and in the next
#    round bo plays its turn again.
# bo's window is looked at after each.
source "$(dirname "$0")/lib/display.bash"
NAMES=(host ann bo)
source "$(dirname "$0")/lib/machines.bash"
EXTRA_ENV[bo]="ORDNIVAN_STRAY_AT_TURN=2"
start_xvfb

start_network_game 21

# Plays network turn $1: whoever has it fires, unless that player's machine
# has gone (its tank goes and the turn passes by itself).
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
# A machine's turn lines without the count each program keeps from its start.
digests_of() { turn_lines "$1" | sed -E 's/^turn [0-9]+ //'; }

# ---- 1. bo strays and takes the host's battle ----
for turn in 1 2 3; do play_turn $turn; done
wait_all "^turn [0-9]* player" 3 30
[ "$(count_in bo "^turn 2: one more draw")" = 1 ] || fail "bo did not stray at turn 2"
[ "$(count_in host "^turn 2: player 3's digest [0-9a-f]* differs")" = 1 ] ||
    fail "the host did not see bo's digest differ"
sent=$(grep -E "^turn 3: the battle \(" "$(trace_of host)" | sed -E 's/.*digest ([0-9a-f]+)\).*/\1/')
[ -n "$sent" ] || fail "the host sent no battle at turn 3"
taken=$(grep -E "^turn 3: the host's battle taken" "$(trace_of bo)" | sed -E 's/.*digest ([0-9a-f]+).*/\1/')
[ "$sent" = "$taken" ] || fail "bo took digest '$taken', the host sent '$sent'"
import -window "${WIN[bo]}" "$WORK/bo-after-taking.png" 2>/dev/null || fail "cannot capture bo's window"
# Turn 2's line differs on bo (its stray draw); turns 1 and 3 are equal.
[ "$(digests_of host | sed 2d)" = "$(digests_of ann | sed 2d)" ] || fail "ann differs from the host"
[ "$(digests_of host | sed 2d)" = "$(digests_of bo | sed 2d)" ] ||
    fail "bo's turns differ from the host's after taking its battle"
[ "$(digests_of host | sed -n 2p)" != "$(digests_of bo | sed -n 2p)" ] ||
    fail "bo's turn 2 did not differ: nothing was recovered"

# ---- 2. bo's program dies, starts again and comes back ----
kill -KILL "${PID[bo]}"
LIVE=(host ann)
turn=4
while [ "$(count_in host "player 3's machine has gone")" -lt 1 ]; do
    play_turn $turn
    turn=$((turn + 1))
    [ "$turn" -lt 14 ] || fail "bo's machine was never declared gone"
done
wait_for host "player 3's tank goes with its machine" 1 40
NAMES=(host ann bo2)
start_machine bo2 24
join_from bo2 3
for i in $(seq 1 6); do
    [ "$(count_in bo2 "back in the running game")" -ge 1 ] && break
    play_turn $turn
    turn=$((turn + 1))
done
wait_for bo2 "back in the running game at turn" 1 40
back=$(grep -E "^back in the running game at turn" "$(trace_of bo2)" | sed -E 's/.* turn ([0-9]+)$/\1/')
wait_for bo2 "^turn $back: back in the game" 1 20
wait_for host "^turn $back: player 3 is taken back in" 1 5
wait_for ann "^turn [0-9]*: player 3's machine is back" 1 10
sleep 1
import -window "${WIN[bo2]}" "$WORK/bo2-back.png" 2>/dev/null || fail "cannot capture bo2's window"
LIVE=(host ann bo2)
[ "$turn" -gt "$back" ] || turn=$back
play_turn $turn
turn=$((turn + 1))
wait_for bo2 "^turn [0-9]* player" 1 30

# ---- the round ends; bo plays again in the next ----
while [ "$(player_of_turn "$turn")" != host ]; do
    play_turn $turn
    turn=$((turn + 1))
    [ "$turn" -lt 30 ] || fail "the host's turn never came"
    wait_for host "^network turn $turn begins" 1 40
done
wait_for host "^turn $turn: every machine has begun it" 1 40
hold host d 0.1
wait_for host "^asking: Blow up" 1 5
hold host Return 0.1
wait_all "player 2 wins" 1 20
enter_shop 1 30
sleep 1
leave_shop 1
wait_all "shop 1: every player has finished" 1 30
# The trace counts the rounds set up since the shop, so the next round is
# the second "round 1" line (bo2 set one up as it came back, too).
wait_all "round 1 set up: 3 players" 2 30
turn=$((turn + 1))
for i in $(seq 1 3); do
    [ "$(player_of_turn "$turn")" = bo2 ] && break
    play_turn $turn
    turn=$((turn + 1))
    wait_for host "^network turn $turn begins" 1 40
done
[ "$(player_of_turn "$turn")" = bo2 ] || fail "bo's turn did not come in round 2"
play_turn $turn
wait_all "^turn [0-9]* player 2 " 1 30
sleep 1
for n in host ann bo2; do alive "$n" || fail "$n is not running"; done
for n in host ann bo2; do
    [ "$(count_in "$n" "disagree")" = 0 ] || fail "$n shows a disagreement"
done
[ "$(count_in host "player 3's tank goes with its machine")" = 1 ] ||
    fail "bo's tank went again after it came back"
mine=$(digests_of bo2)
count=$(echo "$mine" | wc -l)
[ "$(digests_of host | tail -n "$count")" = "$mine" ] || fail "bo2's turns differ from the host's"
[ "$(digests_of ann | tail -n "$count")" = "$mine" ] || fail "bo2's turns differ from ann's"
for shot in bo-after-taking bo2-back; do
    [ "$(colours_in "$WORK/$shot.png" 800x500+0+100)" -ge 4 ] || fail "$shot: the view is nearly empty"
done
echo "network_recovery: bo strayed at turn 2 and took the host's battle ($sent) at turn 3; killed, declared gone, started again and taken back in at turn $back; it played in round 2; its $count turn digests are the host's and ann's"
