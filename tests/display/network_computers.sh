# A network game of two real game processes on 127.0.0.1 in which the host
# seats a computer player: the host chooses "Add Expert" in its lobby, a
# client joins and sees "Computer 3 (Expert)" in its list, the host starts.
# The two people fire a shot each, pressing keys in their own windows; the
# computer plays its turn on the host with nobody's keys, and the client sees
# it as another machine's turn. The people then blow their tanks up, the
# computer wins the round, and in the shop the host buys for it while the
# people leave at once. Both machines must stay one battle: every turn's
# digest line is the same in both traces, and so is the shop's outcome.
source "$(dirname "$0")/lib/display.bash"
NAMES=(host ann)
source "$(dirname "$0")/lib/machines.bash"
start_xvfb

capture() {
    xdotool windowraise "${WIN[$1]}" 2>/dev/null || true
    sleep 0.3
    import -window "${WIN[$1]}" "$WORK/$2.png" 2>/dev/null || fail "cannot capture $1's window"
}

# ---- the lobby: a computer first, then a person joins ----
start_machine host 1
host_from host
tap host Down  # "Rounds"
tap host Down  # "Add Novice"
tap host Right # "Add Gunner"
tap host Right # "Add Veteran"
tap host Right # "Add Expert"
tap host Return
wait_for host "^lobby: computer 2 (expert) seated" 1 5

start_machine ann 2
join_from ann 2
# The joiner comes before the computer, which moves to the third seat.
wait_for ann "^lobby: 2 people and 1 computers" 1 10
sleep 0.5
capture host lobby-host
capture ann lobby-ann
[ "$(colours_in "$WORK/lobby-ann.png" 200x100+300+300)" -ge 2 ] || fail "no list in ann's lobby"

tap host Up
tap host Up
tap host Return
wait_all "network game starts with 3 players" 1 15
wait_all "^seat 3: computer expert" 1 30
wait_all "^round 1 set up: 3 players" 1 30

# ---- a turn each: the host, ann, the computer ----
wait_for host "^turn 1: every machine has begun it" 1 30
hold host Left 0.4
hold host space 0.4
wait_all "^turn 1 player 0 " 1 30

wait_for ann "^turn 2: every machine has begun it" 1 30
hold ann Right 0.3
hold ann space 0.5
wait_all "^turn 2 player 1 " 1 30

# Nobody touches a key: the host's computer decides and fires. A change of
# the keyboard's focus would let go of the keys it holds, so its turn is
# only looked at from outside: the client's window is captured meanwhile.
wait_for host "^computer 3 (expert) decides" 1 30
[ "$(count_in ann "^computer 3 (expert) decides")" -eq 0 ] || fail "ann's machine played the computer too"
wait_for ann "^weapon selection: player 3 chooses\|^player 3 fires" 1 30
capture ann ann-computer-turn
wait_all "^turn 3 player 2 " 1 40
wait_for host "^player 3 fires .* with power [1-9]" 1 5

# Once the shot has settled, both machines show one battlefield (the clouds
# above drift by each machine's own clock).
wait_for host "^turn 4: every machine has begun it" 1 30
sleep 1.5
for n in host ann; do
    f12_picture "$n" "$WORK/$n-after-computer.png"
    convert "$WORK/$n-after-computer.png" -crop 800x300+0+300 +repage "$WORK/$n-lower.png"
done
d=$(compare -metric AE "$WORK/host-lower.png" "$WORK/ann-lower.png" null: 2>&1 || true)
[ "$d" = 0 ] || fail "$d pixels of ann's battlefield differ from the host's after the computer's shot"

# ---- the people blow their tanks up: the computer wins the round ----
wait_for host "^turn 4: every machine has begun it" 1 30
hold host d 0.1
wait_for host "^asking: Blow up" 1 5
hold host Return 0.1
wait_all "tank 0 destroyed" 1 15
wait_for ann "^turn 5: every machine has begun it" 1 30
hold ann d 0.1
wait_for ann "^asking: Blow up" 1 5
hold ann Return 0.1
wait_all "tank 1 destroyed" 1 15
wait_all "^player 3 wins" 1 15
sleep 0.5

# ---- the shop: the host buys for its computer, the people buy nothing ----
enter_shop 1
sleep 1
leave_shop 1
# The host's player has been, then the host bought for its computer.
wait_for host "^shop: Computer 3 (Expert) buys [1-9][0-9]* items" 1 10
wait_all "shop 1: every player has finished" 1 20
outcome=$(grep -o 'shop 1: every player has finished.*' "$(trace_of host)")
echo "$outcome" | grep -q "money [0-9]* [0-9]* [0-9]*," || fail "no money in '$outcome'"
grep -qF "$outcome" "$(trace_of ann)" || fail "ann's shop ended otherwise than the host's: $outcome"
wait_all "set up: 3 players" 2 30

same_turns host ann
turns=$(turn_lines host | wc -l)
[ "$turns" -ge 4 ] || fail "only $turns turns were played"
for n in "${NAMES[@]}"; do alive "$n" || fail "$n is not running"; done
echo "network_computers: the host seated Computer 3 (Expert), $turns turns with equal digests on both machines, $outcome; pictures in $WORK"
