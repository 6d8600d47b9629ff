# A network game of three real game processes on 127.0.0.1 (Hana hosts,
# Ann and Bo join), saved by its host and taken up again with the same
# names.
# 1. Turn 1 is played. As turn 2 begins the host chooses Save and Leave:
#    both clients say "The host saved the game." (never that the host has
#    left) and go to their main menus.
# 2. Ann's and Bo's programs end; they are started again (new machines,
#    same names). The host chooses Resume and the save: its lobby keeps the
#    seats for Ann and Bo. Bo joins first and still gets Bo's seat (player
#    3), then Ann hers (player 2). The host starts; each client is sent the
#    host's battle at the first turn's start and takes it, and that battle
#    is the one turn 1 ended in before the save.
# 3. Two turns are played on: every machine's turn digests are the host's.
# The time from the host's Start until every machine has begun the first
# turn is printed.
source "$(dirname "$0")/lib/display.bash"
NAMES=(host ann bo)
source "$(dirname "$0")/lib/machines.bash"
start_xvfb

# A player's name in its machine's set-up file.
name_machine() {
    mkdir -p "$WORK/$1-data/ordnivan"
    printf 'ordnivan settings 1\nname %s\n' "$2" >"$WORK/$1-data/ordnivan/setup.cfg"
}
name_machine host Hana
name_machine ann Ann
name_machine bo Bo
start_network_game 31

# Lines of a machine's trace after its mark (MARK[name], a line number).
declare -A MARK
after_mark() { tail -n +"$((${MARK[$1]:-0} + 1))" "$(trace_of "$1")" 2>/dev/null || true; }
count_after() {
    local c
    c=$(after_mark "$1" | grep -c -- "$2" || true)
    echo "${c:-0}"
}
wait_after() {
    local who=$1 pattern=$2 limit=${3:-30} i
    for i in $(seq 1 $((limit * 10))); do
        [ "$(count_after "$who" "$pattern")" -ge 1 ] && return 0
        alive "$who" || fail "$who ended before '$pattern'"
        sleep 0.1
    done
    fail "$who: no '$pattern' within $limit s"
}

# Plays network turn $1 (counted since the host's mark): whoever has it fires.
play_turn() {
    local turn=$1 p who before i
    wait_after host "^network turn $turn begins" 40
    p=$(after_mark host | grep -o "^network turn $turn begins: player [0-9]*" | tail -n 1 | awk '{print $6}')
    who=${NAMES[$((p - 1))]}
    before=$(count_after host "^turn [0-9]* player")
    wait_after "$who" "^turn $turn: every machine has begun it" 40
    hold "$who" space 0.2
    for i in $(seq 1 600); do
        [ "$(count_after host "^turn [0-9]* player")" -gt "$before" ] && return 0
        [ "$(count_after host "round over")" = 0 ] || fail "the round ended at turn $turn: too short a test"
        sleep 0.1
    done
    fail "turn $turn never passed"
}
# A machine's turn lines since its mark, without the count each program
# keeps from its start.
digests_after() { after_mark "$1" | grep -E '^turn [0-9]+ player' | sed -E 's/^turn [0-9]+ //'; }

# ---- 1. Turn 1, then Save and Leave as turn 2 begins ----
play_turn 1
wait_for host "^network turn 2 begins" 1 40
sleep 1
# Escape, "Save and Leave" (the menu opens on "Cancel"). Arrows are held
# a fifth of a second, which a loaded machine's frame cannot miss and a
# menu takes as one step.
step_menu() {
    local i
    for i in $(seq 1 "$3"); do
        hold "$1" "$2" 0.2
        sleep 0.2
    done
}
hold host Escape 0.1
sleep 0.6
step_menu host Up 3
press_until_trace host Return "^in-game menu: saved and left"

for n in ann bo; do
    wait_for "$n" "^the host saved the game" 1 10
    wait_for "$n" "^notice: The host saved the game\.$" 1 10
    [ "$(count_in "$n" "The host has left")" = 0 ] || fail "$n took the save for the host leaving"
done
SAVES="$WORK/host-data/ordnivan/saves"
save=$(ls "$SAVES"/match-*.save 2>/dev/null | head -n 1)
[ -n "$save" ] || fail "no save in $SAVES"
[ -z "$(ls "$SAVES"/interrupted-*.save 2>/dev/null)" ] || fail "the automatic save stayed after Save and Leave"
wait_for host "^main menu" 2 40

# ---- 2. New machines with the same names; the host resumes ----
for n in ann bo; do kill -KILL "${PID[$n]}" 2>/dev/null || true; done
NAMES=(host ann2 bo2)
name_machine ann2 Ann
name_machine bo2 Bo
MARK[host]=$(wc -l <"$(trace_of host)")
sleep 0.5
step_menu host Down 2
tap host Return
wait_after host "^chosen: " 10
[ "$(count_after host "^chosen: Resume")" = 1 ] || fail "the host chose $(after_mark host | grep '^chosen: '), not Resume"
wait_after host "^resume menu" 10
sleep 0.5
press_until_trace host Return "^save chosen: "
wait_after host "^save chosen: .*/match-" 10
wait_after host "^hosting the saved game on port $PORT, 3 people and 0 computers" 10
start_machine bo2 34
join_from bo2 3
wait_after host "^lobby: Bo takes the saved seat of player 3" 5
start_machine ann2 35
join_from ann2 2
wait_after host "^lobby: Ann takes the saved seat of player 2" 5
sleep 0.5
xdotool windowraise "${WIN[host]}" 2>/dev/null || true
sleep 0.3
import -window "${WIN[host]}" "$WORK/host-lobby.png" 2>/dev/null || fail "cannot capture the host's lobby"
[ "$(colours_in "$WORK/host-lobby.png" 200x100+400+300)" -ge 2 ] || fail "no seats in the host's lobby"
started=$(date +%s.%N)
press_until_trace host Return "^the saved network game goes on with 3 players"

for n in ann2 bo2; do
    wait_for "$n" "^back in the running game at turn 1$" 1 10
    wait_for "$n" "^turn 1: back in the game" 1 30
done
p=$(after_mark host | grep -o "^network turn 1 begins: player [0-9]*" | tail -n 1 | awk '{print $6}')
[ -n "$p" ] || fail "the host began no turn"
wait_after "${NAMES[$((p - 1))]}" "^turn 1: every machine has begun it" 30
playing=$(date +%s.%N)
# The battle the clients are sent is the one saved: turn 1 ended in it
# before the save.
saved_digest=$(grep -E '^turn 1 player' "$(trace_of host)" | head -n 1 | sed -E 's/.* digest //')
for k in 2 3; do
    n=${NAMES[$((k - 1))]}
    sent=$(after_mark host | grep -E "^turn 1: the battle \(.*\) goes to player $k$" | sed -E 's/.*digest ([0-9a-f]+)\).*/\1/')
    taken=$(grep -E "^turn 1: the host's battle taken" "$(trace_of "$n")" | sed -E 's/.*digest ([0-9a-f]+).*/\1/')
    [ -n "$sent" ] && [ "$sent" = "$taken" ] || fail "$n took battle '$taken', the host sent '$sent'"
    [ "$sent" = "$saved_digest" ] || fail "the host sent battle '$sent', not the saved one ('$saved_digest')"
done

# ---- 3. Two turns on: one battle on every machine ----
play_turn 1
play_turn 2
wait_for ann2 "^turn [0-9]* player" 2 30
wait_for bo2 "^turn [0-9]* player" 2 30
for n in host ann2 bo2; do
    alive "$n" || fail "$n is not running"
    [ "$(count_in "$n" "disagree")" = 0 ] || fail "$n shows a disagreement"
done
for n in ann2 bo2; do
    [ "$(digests_after host)" = "$(digests_after "$n")" ] || fail "$n's turns differ from the host's"
done
echo "network_saved: saved at turn 2 ($(stat -c %s "$save") bytes), resumed by Ann and Bo on new machines; every machine played $(awk -v a="$started" -v b="$playing" 'BEGIN { printf "%.2f", b - a }') s after the host's Start; the two turns after it have the host's digests on all three"
