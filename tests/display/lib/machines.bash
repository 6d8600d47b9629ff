# Helpers for display tests that play a network game of several real game
# processes on 127.0.0.1, each in its own window, driven with xdotool.
# EXTRA_ENV[name], when set, adds "VARIABLE=value" words to that machine's
# environment.
# Source after display.bash; set NAMES=(host ...) first. FAULTS, when set,
# goes to every machine as ORDNIVAN_NET_FAULTS with a seed of its own.

declare -A PID WIN
declare -A EXTRA_ENV
end_all() {
    local n
    for n in "${NAMES[@]}"; do
        [ -n "${PID[$n]:-}" ] && kill -KILL "${PID[$n]}" 2>/dev/null || true
    done
    cleanup
}
trap end_all EXIT

PORT=$(python3 -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
FAULTS=${FAULTS:-}

trace_of() { echo "$WORK/$1.trace"; }
count_in() {
    local c
    c=$(grep -c -- "$2" "$(trace_of "$1")" 2>/dev/null || true)
    echo "${c:-0}"
}
alive() { kill -0 "${PID[$1]}" 2>/dev/null; }

# Waits up to $4 seconds until machine $1's trace holds $3 lines matching $2.
wait_for() {
    local who=$1 pattern=$2 count=${3:-1} limit=${4:-30} i
    for i in $(seq 1 $((limit * 10))); do
        [ "$(count_in "$who" "$pattern")" -ge "$count" ] && return 0
        alive "$who" || fail "$who ended before '$pattern'"
        sleep 0.1
    done
    fail "$who: fewer than $count x '$pattern' within $limit s"
}
# The same on every machine still playing (LIVE, default NAMES).
wait_all() {
    local n
    for n in "${LIVE[@]:-${NAMES[@]}}"; do wait_for "$n" "$@"; done
}

windows() { xdotool search --name '^Ordnivan$' 2>/dev/null | sort || true; }

start_machine() {
    local who=$1 seed=$2 dir="$WORK/$1" before id i
    make_game_folder "$dir"
    rm -f "$dir/ordnivan"
    cp "$STAGE/ordnivan" "$dir/ordnivan"
    # Join Game asks only the loop-back for games (DISCOVER, default this
    # test's port): a test never sends anything beyond this machine.
    printf '[internet]\nport = %s\ndiscover = %s\n' "$PORT" "${DISCOVER:-127.0.0.1:$PORT}" >"$dir/network.cfg"
    write_test_settings "$WORK/$who-data"
    before=$(windows)
    local faults=""
    [ -n "$FAULTS" ] && faults="$FAULTS,seed=$seed"
    (cd "$dir" && exec env ORDNIVAN_TRACE="$(trace_of "$who")" XDG_DATA_HOME="$WORK/$who-data" ORDNIVAN_NET_FAULTS="$faults" ${EXTRA_ENV[$who]:-} ./ordnivan -window) >"$WORK/$who.out" 2>"$WORK/$who.err" &
    PID[$who]=$!
    GAME_PID=${PID[$who]}
    for i in $(seq 1 200); do
        id=$(comm -13 <(echo "$before") <(windows) | head -n 1)
        [ -n "$id" ] && break
        sleep 0.1
    done
    [ -n "$id" ] || fail "no window for $who"
    WIN[$who]=$id
    wait_for "$who" "graphics.dat: [0-9]* objects" 1 30
    sleep 0.5
}

hold() {
    xdotool windowfocus "${WIN[$1]}" 2>/dev/null || true
    xdotool keydown "$2" sleep "${3:-0.25}" keyup "$2"
}
tap() {
    hold "$1" "$2" 0.05
    sleep 0.3
}
# Presses key $2 on machine $1 until its trace holds a line matching $3,
# at most three times, three seconds apart: a loaded machine's frame can
# miss a short press.
press_until_trace() {
    local who=$1 key=$2 pattern=$3 i j
    for i in 1 2 3; do
        hold "$who" "$key" 0.2
        for j in $(seq 1 30); do
            [ "$(count_in "$who" "$pattern")" -ge 1 ] && return 0
            sleep 0.1
        done
    done
    fail "$who: no '$pattern' after three presses of $key"
}

to_network_menu() {
    tap "$1" space
    wait_for "$1" "^main menu" 1 15
    sleep 0.5
    tap "$1" Down
    tap "$1" Return
    wait_for "$1" "^network menu" 1 5
    sleep 0.6
}

host_from() {
    to_network_menu "$1"
    tap "$1" Down
    tap "$1" Return
    wait_for "$1" "^hosting on port $PORT" 1 10
}

# From the network menu, item $2 (counted from 0) opens the list of games
# found; "Type an address", above them, takes this test's host.
to_host_address() {
    local who=$1 downs=$2 i
    to_network_menu "$who"
    for i in $(seq 1 "$downs"); do tap "$who" Down; done
    tap "$who" Return
    wait_for "$who" "^join: looking for games" 1 10
    sleep 0.6
    tap "$who" Return
    sleep 0.8
    xdotool windowfocus "${WIN[$who]}" 2>/dev/null || true
    xdotool type --delay 60 "127.0.0.1:$PORT"
    sleep 0.2
    tap "$who" Return
}

join_from() {
    to_host_address "$1" 2
    wait_for "$1" "joined as player $2" 1 15
}

# The window's own picture of machine $1, taken with F12, as PNG file $2.
f12_picture() {
    local who=$1 out=$2 before i shot
    before=$(find "$WORK/$who" -maxdepth 1 -name 'scrshot*.pcx' | wc -l)
    hold "$who" F12 0.1
    for i in $(seq 1 30); do
        [ "$(find "$WORK/$who" -maxdepth 1 -name 'scrshot*.pcx' | wc -l)" -gt "$before" ] && break
        sleep 0.1
    done
    shot=$(ls -t "$WORK/$who"/scrshot*.pcx 2>/dev/null | head -n 1)
    [ -n "$shot" ] || fail "F12 saved no screenshot on $who"
    convert "$shot" "$out" || fail "no picture from $who"
}

# Starts every machine of NAMES (seeds $1, $1 + 1, ...), the first hosting
# and the others joining in order, then the host starts the game and waits
# until every machine has set up the first round.
start_network_game() {
    local seed=$1 i n count=${#NAMES[@]}
    for i in "${!NAMES[@]}"; do
        n=${NAMES[$i]}
        start_machine "$n" $((seed + i))
        if [ "$i" = 0 ]; then host_from "$n"; else join_from "$n" $((i + 1)); fi
    done
    wait_for "${NAMES[0]}" "joined as player $count" 1 10
    sleep 0.5
    tap "${NAMES[0]}" Return
    wait_all "network game starts with $count players" 1 15
    wait_all "round 1 set up: $count players" 1 30
}

# Every machine past its winner's message into shop $1 (a key each), which
# opens once all are in (within $2 seconds, default 20).
enter_shop() {
    local shop=$1 n
    for n in "${NAMES[@]}"; do
        hold "$n" Return 0.2
        wait_for "$n" "shop $shop: waiting for every machine" 1 20
    done
    wait_all "shop $shop: open" 1 "${2:-20}"
}

# Every machine leaves shop $1 with Escape, pressed again if it went unseen.
leave_shop() {
    local shop=$1 n i
    for n in "${NAMES[@]}"; do
        hold "$n" Escape 0.3
        for i in $(seq 1 40); do
            [ "$(count_in "$n" "shop $shop: player [0-9] has finished")" -ge 1 ] && break
            sleep 0.1
        done
        [ "$(count_in "$n" "shop $shop: player [0-9] has finished")" -ge 1 ] || hold "$n" Escape 0.3
        wait_for "$n" "shop $shop: player [0-9] has finished" 1 10
    done
}

# The machine (by name) whose player has network turn $1, from the host's
# trace; empty until the turn has begun there.
player_of_turn() {
    local p
    p=$(grep -o "^network turn $1 begins: player [0-9]*" "$(trace_of "${NAMES[0]}")" | tail -n 1 | awk '{print $6}')
    [ -n "$p" ] && echo "${NAMES[$((p - 1))]}"
}

# Turn lines ("turn N player P weapon W power X digest D") of a machine.
turn_lines() { grep -E '^turn [0-9]+ player' "$(trace_of "$1")" || true; }

# Every machine's replay of the game, played headless by ordnivan-sim, ends
# each turn with the digest the first machine's trace printed for it.
same_replays() {
    local first=$1 n file
    turn_lines "$first" | sed -E 's/.* digest //' >"$WORK/digests-$first.txt"
    [ -s "$WORK/digests-$first.txt" ] || fail "$first printed no turn"
    for n in "$@"; do
        file=$(sed -n 's/^replay: recording to //p' "$(trace_of "$n")" | tail -n 1)
        [ -s "$file" ] || fail "$n wrote no replay ('$file')"
        "$STAGE/ordnivan-sim" --replay "$file" --data "$STAGE" >"$WORK/replay-$n.txt" 2>"$WORK/replay-$n.err" ||
            fail "$n's replay does not play again: $(tail -n 1 "$WORK/replay-$n.err")"
        sed -n -E 's/^turn [0-9]+ digest //p' "$WORK/replay-$n.txt" >"$WORK/replay-digests-$n.txt"
        diff "$WORK/digests-$first.txt" "$WORK/replay-digests-$n.txt" >"$WORK/replay-$n.diff" ||
            fail "$n's replay plays another battle than $first's (see $WORK/replay-$n.diff)"
    done
}
# The turns both have played must be the same: where computers play on, one
# machine may be a turn or two ahead of another while they are compared.
same_turns() {
    local first=$1 n common
    shift
    for n in "$@"; do
        common=$(printf '%s\n%s\n' "$(turn_lines "$first" | wc -l)" "$(turn_lines "$n" | wc -l)" | sort -n | head -n 1)
        [ "$common" -ge 1 ] || fail "$n and $first have no turn in common"
        diff <(turn_lines "$first" | head -n "$common") <(turn_lines "$n" | head -n "$common") >"$WORK/turns-$n.diff" ||
            fail "$n's turns differ from $first's (see $WORK/turns-$n.diff)"
    done
}
