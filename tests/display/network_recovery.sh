# A two-player network game of real game processes on 127.0.0.1, and the
# two ways a machine gets the host's whole battle.
# 1. bo's battle strays from the host's as network turn 2 ends (one draw
#    more, as ORDNIVAN_STRAY_AT_TURN asks). The host sees bo's digest
#    differ and sends bo its battle as turn 3 begins: no disagreement is
#    shown, and every later digest is the same on both.
# 2. bo's program is killed. The host declares it gone; both players' tanks
#    stand, the host's panel says "Player has left" and the host presses 2: a
#    Gunner of the host's plays bo's seat, and plays a turn with nobody's
#    keys. bo's program is started again, joins with the host's address and
#    gets its seat back from the computer at the next turn's start: sent
#    the battle, it fires its own turn, its turn digests the host's from
#    then on. The host then blows its own tank up, the round ends, both go
#    through the shop, and in the next round bo plays again.
# bo's window is looked at after each, the host's while it chooses.
source "$(dirname "$0")/lib/display.bash"
NAMES=(host bo)
source "$(dirname "$0")/lib/machines.bash"
EXTRA_ENV[bo]="ORDNIVAN_STRAY_AT_TURN=2"
start_xvfb

start_network_game 21

# Plays network turn $1: whoever has it fires; a seat whose machine has
# gone is played by the host's computer, and the turn is waited for.
play_turn() {
    local turn=$1 who before rounds i
    wait_for host "^network turn $turn begins" 1 40
    who=$(player_of_turn "$turn")
    [ -n "$who" ] || fail "no player for network turn $turn"
    before=$(count_in host "^turn [0-9]* player")
    rounds=$(count_in host "round over")
    if alive "$who" 2>/dev/null; then
        wait_for "$who" "^turn $turn: every machine has begun it" 1 40
        hold "$who" space 0.2
    fi
    for i in $(seq 1 600); do
        [ "$(count_in host "^turn [0-9]* player")" -gt "$before" ] && break
        [ "$(count_in host "round over")" -gt "$rounds" ] && fail "the round ended at turn $turn: too short a test"
        sleep 0.1
    done
    [ "$(count_in host "^turn [0-9]* player")" -gt "$before" ] || fail "turn $turn never passed"
}
# A machine's turn lines without the count each program keeps from its start.
digests_of() { turn_lines "$1" | sed -E 's/^turn [0-9]+ //'; }

# ---- 1. bo strays and takes the host's battle ----
for turn in 1 2 3; do play_turn $turn; done
wait_all "^turn [0-9]* player" 3 30
[ "$(count_in bo "^turn 2: one more draw")" = 1 ] || fail "bo did not stray at turn 2"
[ "$(count_in host "^turn 2: player 2's digest [0-9a-f]* differs")" = 1 ] ||
    fail "the host did not see bo's digest differ"
sent=$(grep -E "^turn 3: the battle \(" "$(trace_of host)" | sed -E 's/.*digest ([0-9a-f]+)\).*/\1/')
[ -n "$sent" ] || fail "the host sent no battle at turn 3"
taken=$(grep -E "^turn 3: the host's battle taken" "$(trace_of bo)" | sed -E 's/.*digest ([0-9a-f]+).*/\1/')
[ "$sent" = "$taken" ] || fail "bo took digest '$taken', the host sent '$sent'"
import -window "${WIN[bo]}" "$WORK/bo-after-taking.png" 2>/dev/null || fail "cannot capture bo's window"
# Turn 2's line differs on bo (its stray draw); turns 1 and 3 are equal.
[ "$(digests_of host | sed 2d)" = "$(digests_of bo | sed 2d)" ] ||
    fail "bo's turns differ from the host's after taking its battle"
[ "$(digests_of host | sed -n 2p)" != "$(digests_of bo | sed -n 2p)" ] ||
    fail "bo's turn 2 did not differ: nothing was recovered"

# ---- 2. bo's program dies; a computer plays its seat; bo comes back ----
# The network turn the host is in now.
current_turn() { grep -o '^network turn [0-9]* begins' "$(trace_of host)" | tail -n 1 | awk '{print $3}'; }
wait_for host "^network turn 4 begins" 1 40
kill -KILL "${PID[bo]}"
killed=$(date +%s.%N)
LIVE=(host)
turn=4
if [ "$(player_of_turn $turn)" = host ]; then
    play_turn $turn
    turn=$((turn + 1))
fi
wait_for host "player 2's machine has gone" 1 20
gone=$(date +%s.%N)
wait_for host "has left; the seat of player 2 is kept" 1 5
sleep 0.5
import -window "${WIN[host]}" "$WORK/host-choosing.png" 2>/dev/null || fail "cannot capture the host's window"
# The panel over the view: its blue inside fills most of its middle.
blue=$(convert "$WORK/host-choosing.png" -crop 400x30+200+70 +repage -fx '(b>0.45&&r<0.1&&g<0.1)?1:0' -format '%[fx:mean]' info:)
awk -v b="$blue" 'BEGIN { exit !(b > 0.5) }' || fail "the host shows no panel for bo's seat ($blue blue)"
press_until_trace host 2 "a computer (gunner) takes the seat of player 2"
chosen=$(date +%s.%N)
wait_for host "^turn $(current_turn): every machine has begun it" 1 10
play_on=$(date +%s.%N)
[ "$(count_in host "destroyed")" = 0 ] || fail "a tank went with bo's machine"
# The computer's turn: bo's seat fires with nobody's keys.
turn=$(current_turn)
while [ "$(player_of_turn $turn)" != bo ]; do
    play_turn $turn
    turn=$((turn + 1))
    [ "$turn" -lt 12 ] || fail "bo's turn never came"
done
wait_for host "a computer (gunner) plays for player 2" 1 20
play_turn $turn
computer_played=$(date +%s.%N)
turn_lines host | tail -n 1 | grep -q "^turn [0-9]* player 1 " || fail "the computer did not play bo's turn"
turn=$((turn + 1))

NAMES=(host bo2)
start_machine bo2 24
join_from bo2 2
for i in $(seq 1 6); do
    [ "$(count_in bo2 "back in the running game")" -ge 1 ] && break
    play_turn $turn
    turn=$((turn + 1))
done
wait_for bo2 "back in the running game at turn" 1 40
back=$(grep -E "^back in the running game at turn" "$(trace_of bo2)" | sed -E 's/.* turn ([0-9]+)$/\1/')
wait_for bo2 "^turn $back: back in the game" 1 20
wait_for host "^turn $back: player 2 is taken back in" 1 5
returned=$(date +%s.%N)
sleep 1
import -window "${WIN[bo2]}" "$WORK/bo2-back.png" 2>/dev/null || fail "cannot capture bo2's window"
LIVE=(host bo2)
[ "$turn" -gt "$back" ] || turn=$back
# bo2 plays its own seat again in this round.
while [ "$(player_of_turn "$turn")" != bo2 ]; do
    play_turn $turn
    turn=$((turn + 1))
    [ "$turn" -lt 30 ] || fail "bo2's turn never came"
done
play_turn $turn
turn=$((turn + 1))
wait_for bo2 "^turn [0-9]* player 1 " 1 30

# ---- the host blows itself up; bo plays again in the next round ----
wait_for host "^network turn $turn begins" 1 40
[ "$(player_of_turn "$turn")" = host ] || fail "the host's turn did not come after bo2's"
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
wait_all "round 1 set up: 2 players" 2 30
turn=$((turn + 1))
for i in $(seq 1 3); do
    [ "$(player_of_turn "$turn")" = bo2 ] && break
    play_turn $turn
    turn=$((turn + 1))
    wait_for host "^network turn $turn begins" 1 40
done
[ "$(player_of_turn "$turn")" = bo2 ] || fail "bo's turn did not come in round 2"
play_turn $turn
wait_all "^turn [0-9]* player 1 " 2 30
sleep 1
for n in host bo2; do alive "$n" || fail "$n is not running"; done
for n in host bo2; do
    [ "$(count_in "$n" "disagree")" = 0 ] || fail "$n shows a disagreement"
done
[ "$(count_in host "player 2's machine has gone")" = 1 ] || fail "bo's machine went again after it came back"
mine=$(digests_of bo2)
count=$(echo "$mine" | wc -l)
[ "$(digests_of host | tail -n "$count")" = "$mine" ] || fail "bo2's turns differ from the host's"
for shot in bo-after-taking bo2-back; do
    [ "$(colours_in "$WORK/$shot.png" 800x500+0+100)" -ge 4 ] || fail "$shot: the view is nearly empty"
done
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
echo "network_recovery: bo strayed at turn 2 and took the host's battle ($sent) at turn 3; killed, declared gone after $(secs "$killed" "$gone") s, a computer chosen $(secs "$gone" "$chosen") s later, play went on $(secs "$killed" "$play_on") s after the kill and the computer played bo's turn; started again and taken back in at turn $back ($(secs "$computer_played" "$returned") s after the computer's turn); bo played again in this round and the next; its $count turn digests are the host's"
