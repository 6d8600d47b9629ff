# A network game of three real game processes on 127.0.0.1, each in its own
# window, driven with xdotool: one hosts, two join by address, the host
# starts. Round one: the host moves, turns the turret and fires; the second
# player fires; the third works the weapon selection and fires; the host
# fires again; the second and then the third player blow their tanks up, and
# the host wins. In the shop each player buys a Triple Shot at their own
# machine. Round two: the third player selects the Triple Shot and fires its
# three rounds.
# All three machines must stay one battle: every turn's digest line is the
# same in all three traces, so is the shop's outcome, and after a turn has
# passed their F12 screenshots agree pixel for pixel from row 300 down (the
# clouds above drift by each machine's own clock).
source "$(dirname "$0")/lib/display.bash"

NAMES=(host ann bo)
source "$(dirname "$0")/lib/machines.bash"
start_xvfb

shots() { find "$WORK/$1" -maxdepth 1 -name 'scrshot*.pcx' | wc -l; }

# F12 on every machine; each newest screenshot becomes $WORK/<who>-$1.png.
screenshots() {
    local n before after i
    for n in "${NAMES[@]}"; do
        before=$(shots "$n")
        hold "$n" F12 0.1
        for i in $(seq 1 30); do
            after=$(shots "$n")
            [ "$after" -gt "$before" ] && break
            sleep 0.1
        done
        [ "$after" -gt "$before" ] || fail "F12 saved no screenshot on $n"
    done
    sleep 0.3
    for n in "${NAMES[@]}"; do
        convert "$(ls -t "$WORK/$n"/scrshot*.pcx | head -n 1)" "$WORK/$n-$1.png" || fail "no picture from $n"
    done
}

# The lower half of every machine's picture is the host's.
same_battlefield() {
    local n d
    for n in "${NAMES[@]}"; do
        convert "$WORK/$n-$1.png" -crop 800x300+0+300 +repage "$WORK/$n-$1-lower.png"
    done
    for n in ann bo; do
        d=$(compare -metric AE "$WORK/host-$1-lower.png" "$WORK/$n-$1-lower.png" null: 2>&1 || true)
        [ "$d" = 0 ] || fail "$1: $d pixels of $n's battlefield differ from the host's"
    done
}

# ---- set-up ----
start_machine host 1
host_from host

start_machine ann 2
join_from ann 2
start_machine bo 3
join_from bo 3
wait_for host "joined as player 3" 1 5
wait_for ann "lobby: Player joined" 1 5
sleep 0.5
for n in host ann; do
    # The windows lie on top of one another: the one captured comes first.
    xdotool windowraise "${WIN[$n]}" 2>/dev/null || true
    sleep 0.3
    import -window "${WIN[$n]}" "$WORK/lobby-$n.png" 2>/dev/null || fail "cannot capture $n's lobby"
done
# Three names in each lobby's list.
[ "$(colours_in "$WORK/lobby-host.png" 150x200+400+300)" -ge 3 ] || fail "no name list in the host's lobby"

tap host Return
wait_for host "network game starts with 3 players" 1 10
wait_all "network game starts with 3 players" 1 10
seed=$(grep -o 'seed -\?[0-9]*' "$(trace_of host)" | head -n 1)
for n in ann bo; do
    grep -q "$seed" "$(trace_of "$n")" || fail "$n did not start with the host's $seed"
done
wait_all "round 1 set up: 3 players" 1 30
sleep 2

# ---- round one ----
# The host moves, turns the turret and fires.
hold host comma 0.4
hold host Left 0.4
hold host space 0.4
wait_all "^turn 1 " 1 30
sleep 2.5
screenshots 1-after-turn-1
same_battlefield 1-after-turn-1

# The second player fires.
hold ann Right 0.3
hold ann space 0.5
wait_all "^turn 2 " 1 30
sleep 1

# The third works the weapon selection, then fires.
hold bo Tab 0.15
sleep 1
tap bo Right
tap bo Left
tap bo Return
sleep 0.8
hold bo space 0.4
wait_all "^turn 3 " 1 30
sleep 2.5
screenshots 2-after-turn-3
same_battlefield 2-after-turn-3

# The host fires again; the second and the third player blow their tanks up.
hold host period 0.3
hold host space 0.3
wait_all "^turn 4 " 1 30
sleep 1.5
hold ann d 0.1
wait_for ann "^asking: Blow up" 1 5
hold ann Return 0.1
wait_all "tank 1 destroyed" 1 15
wait_all "^turn 5 " 1 30
sleep 1.5
hold bo d 0.1
wait_for bo "^asking: Blow up" 1 5
hold bo Return 0.1
wait_all "tank 2 destroyed" 1 15
wait_all "player 1 wins" 1 15
sleep 0.5

# ---- the shop, each player at their own machine ----
# A key ends each machine's winner message; the shop opens once all are in.
enter_shop 1
sleep 1.5
for n in "${NAMES[@]}"; do
    tap "$n" Return      # "Shells"
    sleep 1.5
    tap "$n" Down        # "Triple Shot"
    tap "$n" Return      # bought
    sleep 0.3
    hold "$n" Escape 0.3 # leaves the list and the turn
    # A second Escape only when the first plainly did not end the turn: in
    # the wait at the shop's end Escape leaves the network game.
    for i in $(seq 1 40); do
        [ "$(count_in "$n" "has finished")" -ge 1 ] && break
        sleep 0.1
    done
    [ "$(count_in "$n" "has finished")" -ge 1 ] || hold "$n" Escape 0.3
    wait_for "$n" "shop 1: player [0-9] has finished" 1 10
    if [ "$n" = host ]; then
        # The host waits for the two still shopping: its waiting line, which
        # says how to leave, is on its screen.
        xdotool windowraise "${WIN[host]}" 2>/dev/null || true
        sleep 0.3
        import -window "${WIN[host]}" "$WORK/shop-wait-host.png" 2>/dev/null || fail "cannot capture the host's shop wait"
        [ "$(colours_in "$WORK/shop-wait-host.png" 571x21+180+300)" -ge 2 ] || fail "no waiting line on the host's screen"
    fi
done
wait_all "shop 1: every player has finished" 1 20
outcome=$(grep -o 'shop 1: every player has finished.*' "$(trace_of host)")
echo "$outcome" | grep -q "money [0-9]* [0-9]* [0-9]*," || fail "no money in '$outcome'"
for n in ann bo; do
    grep -qF "$outcome" "$(trace_of "$n")" || fail "$n's shop ended otherwise than the host's: $outcome"
done
wait_all "round 1 set up: 3 players" 2 30
sleep 2

# ---- round two: the third player, the last blown up, fires the Triple Shot ----
hold bo Tab 0.15
sleep 1
tap bo Right # the next owned weapon after the Pea Shooter
tap bo Return
sleep 0.8
hold bo space 0.4
wait_for bo "player 3 fires Triple Shot" 1 10
wait_all "^turn 6 " 1 40
sleep 3
screenshots 3-after-triple-shot
same_battlefield 3-after-triple-shot

same_turns host ann bo
# A replay taken on any machine plays the host's battle.
same_replays host host ann bo
turns=$(turn_lines host | wc -l)
for n in "${NAMES[@]}"; do kill -0 "${PID[$n]}" || fail "$n is not running"; done
echo "network: 3 machines, $turns turns with equal digests, $outcome, equal battlefields after turns 1, 3 and the Triple Shot, every machine's replay the host's battle; pictures in $WORK"
