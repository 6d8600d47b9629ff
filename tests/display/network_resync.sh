# Three real game processes on 127.0.0.1; bo's battle strays from the
# others' as network turn 2 ends (one draw more from the game's generator,
# as ORDNIVAN_STRAY_AT_TURN asks). The host sees bo's digest differ, sends
# bo its whole battle as turn 3 begins, and all three play on as one
# battle: no disagreement is shown, and every later turn's digest is the
# same on all three. bo's window is looked at once it has taken the battle.
source "$(dirname "$0")/lib/display.bash"
NAMES=(host ann bo)
TURNS=6
source "$(dirname "$0")/lib/machines.bash"
EXTRA_ENV[bo]="ORDNIVAN_STRAY_AT_TURN=2"
start_xvfb

start_machine host 21
host_from host
start_machine ann 22
join_from ann 2
start_machine bo 23
join_from bo 3
wait_for host "joined as player 3" 1 10
sleep 0.5
tap host Return
wait_all "network game starts with 3 players" 1 15
wait_all "round 1 set up: 3 players" 1 30

for turn in $(seq 1 $TURNS); do
    wait_for host "^network turn $turn begins" 1 30
    who=$(player_of_turn "$turn")
    [ -n "$who" ] || fail "no player for network turn $turn"
    wait_for "$who" "^turn $turn: every machine has begun it" 1 30
    before=$(count_in host "^turn [0-9]* player")
    hold "$who" space 0.2
    for i in $(seq 1 300); do
        [ "$(count_in host "^turn [0-9]* player")" -gt "$before" ] && break
        [ "$(count_in host "round over")" -gt 0 ] && fail "the round ended at turn $turn: too short a test"
        sleep 0.1
    done
    wait_all "^turn [0-9]* player" $((before + 1)) 30
    if [ "$turn" = 3 ]; then
        wait_for bo "^turn 3: the host's battle taken" 1 10
        sleep 1
        import -window "${WIN[bo]}" "$WORK/bo-after-taking.png" 2>/dev/null ||
            fail "cannot capture bo's window"
    fi
done
for n in "${NAMES[@]}"; do alive "$n" || fail "$n is not running"; done

[ "$(count_in bo "^turn 2: one more draw")" = 1 ] || fail "bo did not stray at turn 2"
[ "$(count_in host "^turn 2: player 3's digest [0-9a-f]* differs")" = 1 ] ||
    fail "the host did not see bo's digest differ"
sent=$(grep -E "^turn 3: the battle \(" "$(trace_of host)" | sed -E 's/.*digest ([0-9a-f]+)\).*/\1/')
[ -n "$sent" ] || fail "the host sent no battle at turn 3"
taken=$(grep -E "^turn 3: the host's battle taken" "$(trace_of bo)" | sed -E 's/.*digest ([0-9a-f]+).*/\1/')
[ "$sent" = "$taken" ] || fail "bo took digest '$taken', the host sent '$sent'"
for n in "${NAMES[@]}"; do
    [ "$(count_in "$n" "disagree")" = 0 ] || fail "$n shows a disagreement"
done
# Turn 2's line differs on bo (its stray draw); every other turn's is equal.
diff <(turn_lines host | sed 2d) <(turn_lines ann | sed 2d) >"$WORK/ann.diff" || fail "ann differs"
diff <(turn_lines host | sed 2d) <(turn_lines bo | sed 2d) >"$WORK/bo.diff" ||
    fail "bo's turns differ from the host's after taking its battle (see $WORK/bo.diff)"
! diff -q <(turn_lines host | sed -n 2p) <(turn_lines bo | sed -n 2p) >/dev/null ||
    fail "bo's turn 2 did not differ: nothing was recovered"
[ "$(turn_lines bo | wc -l)" -ge "$TURNS" ] || fail "bo has fewer than $TURNS turn lines"
# bo's view after taking the battle: the landscape and the status bar drawn.
[ "$(colours_in "$WORK/bo-after-taking.png" 800x500+0+100)" -ge 4 ] ||
    fail "bo's view is nearly empty after taking the battle"
echo "network_resync: bo strayed at turn 2, took the host's battle ($sent) at turn 3, $TURNS turns equal after"
