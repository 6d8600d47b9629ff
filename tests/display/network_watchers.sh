# Machines that watch a network game, all on 127.0.0.1: dee chooses Watch
# Game while the host's lobby is open (the host's lobby lists it apart from
# the players), ann joins as the second player and the host starts. In the
# first turn cy chooses Watch Game and types the host's address, in the
# middle of the round: the host sends it the battle at the next turn's
# start, without waiting for it. Both watchers' turn digests are the
# host's from the turn each came in on; cy's battlefield is the host's
# pixel for pixel, with its status line at the foot. Then cy leaves with Escape, asked nothing: the host drops
# it with a line in its trace, nobody is told that a player has left, and
# the players play on.
source "$(dirname "$0")/lib/display.bash"
NAMES=(host ann dee cy)
source "$(dirname "$0")/lib/machines.bash"
start_xvfb

capture() {
    xdotool windowraise "${WIN[$1]}" 2>/dev/null || true
    sleep 0.3
    import -window "${WIN[$1]}" "$WORK/$2.png" 2>/dev/null || fail "cannot capture $1's window"
}

# The network menu's "Watch Game", then "Type an address" and the host's.
watch_from() {
    to_host_address "$1" 3
    wait_for "$1" "^watching .*'s game at 127.0.0.1:" 1 15
}

# Network turn $1: whoever has it fires; waits until the host has passed it.
play_turn() {
    local turn=$1 who before i
    wait_for host "^network turn $turn begins" 1 40
    who=$(player_of_turn "$turn")
    [ -n "$who" ] || fail "no player for network turn $turn"
    before=$(count_in host "^turn [0-9]* player")
    wait_for "$who" "^turn $turn: every machine has begun it" 1 40
    hold "$who" space 0.2
    for i in $(seq 1 400); do
        [ "$(count_in host "^turn [0-9]* player")" -gt "$before" ] && return 0
        [ "$(count_in host "round over")" -gt 0 ] && fail "the round ended at turn $turn: too short a test"
        sleep 0.1
    done
    fail "turn $turn never passed"
}
# A machine's turn lines without the count each program keeps from its start.
digests_of() { turn_lines "$1" | sed -E 's/^turn [0-9]+ //'; }
same_tail() {
    local mine count last i
    # The host's last turn reaches a watcher a moment after the host has
    # passed it: wait for it (bounded) before comparing.
    last=$(digests_of host | tail -n 1)
    for i in $(seq 1 200); do
        digests_of "$1" | grep -qxF -- "$last" && break
        sleep 0.1
    done
    mine=$(digests_of "$1")
    count=$(echo "$mine" | grep -c . || true)
    [ "$count" -ge "$2" ] || fail "$1 saw $count turns, fewer than $2"
    [ "$(digests_of host | tail -n "$count")" = "$mine" ] || fail "$1's turns differ from the host's"
}

started=$(date +%s.%N)
start_machine host 41
start_machine dee 43
start_machine ann 42
start_machine cy 44
host_from host
watch_from dee
wait_for host "^watch: .* watches from 127.0.0.1:" 1 10
join_from ann 2
wait_for ann "^lobby: Watching: " 1 10
sleep 0.5
capture host lobby-host
capture dee lobby-dee
[ "$(colours_in "$WORK/lobby-dee.png" 200x60+300+280)" -ge 2 ] || fail "dee's panel names nobody"
# The watchers' line under the host's list of players.
[ "$(colours_in "$WORK/lobby-host.png" 300x14+250+541)" -ge 2 ] || fail "the host's lobby shows no watchers"
tap host Return
wait_for host "network game starts with 2 players" 1 15
wait_for ann "network game starts with 2 players" 1 15
wait_for dee "^watching from turn 1" 1 20
wait_for dee "^turn 1: the host's battle taken" 1 20

LIVE=(host ann)

# ---- cy watches from the middle of the round ----
wait_for host "^turn 1: every machine has begun it" 1 30
watch_from cy
admitted=$(date +%s.%N)
# The turn under way goes on; cy comes in at the next one's start.
turn=1
for i in 1 2 3; do
    [ "$(count_in host "watches from this turn")" -ge 2 ] && break
    play_turn "$turn"
    turn=$((turn + 1))
done
wait_for cy "^watching from turn" 1 20
from=$(sed -n 's/^watching from turn //p' "$(trace_of cy)" | head -n 1)
[ "$from" -ge 2 ] || fail "cy came in at turn $from, before it asked"
wait_for host "^turn $from: .* watches from this turn" 1 10
taken_in=$(date +%s.%N)
wait_for cy "^turn $from: the host's battle taken" 1 20
seen=$(date +%s.%N)
for turn in $(seq "$turn" "$from"); do play_turn "$turn"; done
wait_for cy "^turn [0-9]* player" 1 30
# Once the next turn has begun and the shot has settled, cy's view is the
# host's (the clouds above drift by each machine's own clock; cy's own line
# lies at the foot).
wait_for host "^turn $((from + 1)): every machine has begun it" 1 30
sleep 1.5
for n in host cy; do
    f12_picture "$n" "$WORK/$n-f12.png"
    convert "$WORK/$n-f12.png" -crop 800x270+0+300 +repage "$WORK/$n-lower.png" || fail "no picture from $n"
done
# A speck of a blast's flying dirt is decoration, drawn from each machine's
# own generator, and may still hang in the air on one of them (seen once in
# five runs: one pixel); a battlefield that went otherwise differs by far
# more, and the digests above are the exact check.
d=$(compare -metric AE "$WORK/host-lower.png" "$WORK/cy-lower.png" null: 2>&1 || true)
[[ "$d" =~ ^[0-9]+$ ]] || fail "the pictures could not be compared: $d"
[ "$d" -le 8 ] || fail "$d pixels of cy's battlefield differ from the host's"
capture cy cy-watching
[ "$(colours_in "$WORK/cy-watching.png" 800x450+0+100)" -ge 4 ] || fail "cy's view is nearly empty"
# The status line at the foot of cy's picture: blue with white letters.
[ "$(colours_in "$WORK/cy-watching.png" 200x12+300+578)" -ge 2 ] || fail "cy shows no watcher's line"
same_tail dee 2
same_tail cy 1

# ---- cy leaves with Escape, asked nothing ----
hold cy Escape 0.2
wait_for cy "^watching: Escape leaves" 1 10
wait_for cy "^main menu" 2 15
wait_for host "^watch: .* no longer watches (left)" 1 10
turn=$((from + 1))
play_turn "$turn"
for n in host ann dee; do
    [ "$(count_in "$n" "has left")" = 0 ] || fail "$n was told that someone left"
    [ "$(count_in "$n" "disagree")" = 0 ] || fail "$n shows a disagreement"
done
same_tail dee 3
for n in host ann dee; do alive "$n" || fail "$n is not running"; done
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }
bytes=$(grep -o "^turn $from: .* watches from this turn (the battle: .*)" "$(trace_of host)" | sed -E 's/.*battle: (.*)\)$/\1/')
a_turn=$(grep -o "^turn [0-9]*: a watcher was sent .*" "$(trace_of host)" | tail -n 3 | sed -E 's/^turn ([0-9]+): a watcher was sent ([0-9]+) messages, ([0-9]+) bytes.*/turn \1: \2 messages, \3 bytes/' | paste -sd ';' -)
echo "network_watchers: dee watched from the lobby, cy from turn $from ($bytes): let in, it waited $(secs "$admitted" "$taken_in") s for the next turn's start and had the battle $(secs "$taken_in" "$seen") s later; sent to a watcher in the turns before ($a_turn); both watchers' digests are the host's; cy left with Escape and play went on; $(secs "$started" "$(date +%s.%N)") s in all; pictures in $WORK"
