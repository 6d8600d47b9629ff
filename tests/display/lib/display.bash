# Helpers for the display tests: a private Xvfb, the game started in a
# scratch copy of the stage folder, bounded waits, screenshots.
# Sourced by tests/display/*.sh, which are run as: bash NAME.sh STAGE WORKDIR

set -euo pipefail

STAGE=$(cd "$1" && pwd)
WORK=$2
rm -rf "$WORK"
mkdir -p "$WORK"
# The player's files (replays and settings among them) go to the test's
# own folder.
export XDG_DATA_HOME="$WORK/data"

GAME_PID=
XVFB_PID=

# The game's settings in player folder $1 (an XDG_DATA_HOME) for the tests:
# a window at 1x, so that captures and clicks are in the picture's own
# pixels, whatever the person running the tests chose for themselves.
write_test_settings() {
    mkdir -p "$1/ordnivan"
    printf 'version = 1\ndisplay = window\nscale = 1\n' >"$1/ordnivan/settings.cfg"
}
write_test_settings "$XDG_DATA_HOME"

fail() {
    echo "FAIL: $*" >&2
    [ -f "$WORK/game.err" ] && { echo "--- game stderr:" >&2; tail -n 20 "$WORK/game.err" >&2; }
    [ -f "$WORK/trace.log" ] && { echo "--- game trace:" >&2; tail -n 20 "$WORK/trace.log" >&2; }
    exit 1
}

# Ends a process: politely first, then for sure. Allegro's own signal
# handler can stall on a terminate signal, so nothing here waits unbounded.
stop_process() {
    local pid=$1 i
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for i in $(seq 1 20); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
}

cleanup() {
    stop_process "$GAME_PID"
    stop_process "$XVFB_PID"
}
trap cleanup EXIT

# Starts a private Xvfb (a screen of $1, default 1024x768x24) and exports
# DISPLAY. The server chooses a free display number itself and writes it to
# a pipe (-displayfd), so display tests running side by side never reach for
# the same one.
start_xvfb() {
    local fifo="$WORK/xvfb.displayfd" n="" i
    rm -f "$fifo"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -noreset -nolisten tcp 3>"$fifo" >"$WORK/xvfb.log" 2>&1 &
    XVFB_PID=$!
    # The number comes once the server listens; a server that dies first
    # closes the pipe and the read ends empty.
    read -r -t 20 n <"$fifo" || true
    rm -f "$fifo"
    [ -n "$n" ] || fail "no Xvfb display could be started (see $WORK/xvfb.log)"
    export DISPLAY=:$n
    for i in $(seq 1 100); do
        xdpyinfo >/dev/null 2>&1 && return 0
        kill -0 "$XVFB_PID" 2>/dev/null || break
        sleep 0.1
    done
    fail "Xvfb :$n does not answer"
}

# A folder that looks like an installed game: links to the staged files.
make_game_folder() {
    local dir=$1
    mkdir -p "$dir"
    local f
    for f in "$STAGE"/*; do ln -s "$f" "$dir/"; done
}

# Starts the game in a folder with the given arguments; stderr and stdout
# go to $WORK/game.err and $WORK/game.out, its trace to $WORK/trace.log. The
# player's settings file is the test's own, under $WORK/data, never the
# settings of whoever runs the tests.
start_game() {
    local dir=$1
    shift
    (cd "$dir" && exec env ORDNIVAN_TRACE="$WORK/trace.log" XDG_DATA_HOME="$WORK/data" "$STAGE/ordnivan" "$@") >"$WORK/game.out" 2>"$WORK/game.err" &
    GAME_PID=$!
}

# Waits up to $2 seconds for a line matching $1 in the game's trace.
wait_for_trace() {
    local pattern=$1 limit=${2:-30} i
    for i in $(seq 1 $((limit * 10))); do
        grep -q -- "$pattern" "$WORK/trace.log" 2>/dev/null && return 0
        kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended before '$pattern'"
        sleep 0.1
    done
    fail "no '$pattern' within $limit s"
}

# The game's window id (waits up to 10 s for it to appear).
game_window() {
    local i id
    for i in $(seq 1 100); do
        id=$(xdotool search --name '^Ordnivan$' 2>/dev/null | head -n 1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    fail "no window named Ordnivan"
}

# Saves the window's picture as PNG.
capture_window() {
    import -window "$(game_window)" "$1" 2>/dev/null || fail "cannot capture the window"
}

# Number of distinct colours in a region (geometry WxH+X+Y) of a picture.
colours_in() {
    convert "$1" -crop "$2" +repage -format %k info:
}

# Holds a key ($2 seconds, default 0.25) with the game window focused. The
# menus move an arrow key's selection every 105 ms while it is held: tap
# arrows with 0.05.
press_key() {
    xdotool windowfocus "$(game_window)" 2>/dev/null || true
    # One xdotool run, so that starting a second one does not lengthen the hold.
    xdotool keydown "$1" sleep "${2:-0.25}" keyup "$1"
}

# Waits up to $1 seconds for the game to end by itself ($2 says after what),
# then fails unless it ended with status 0.
expect_game_to_end_cleanly() {
    local limit=$1 after=$2 i status
    for i in $(seq 1 $((limit * 10))); do
        kill -0 "$GAME_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$GAME_PID" 2>/dev/null && fail "the game still runs $limit s after $after"
    set +e
    wait "$GAME_PID"
    status=$?
    set -e
    GAME_PID=
    [ "$status" -eq 0 ] || fail "exit status $status"
}

# Screenshots (F12) the game has saved in its folder so far.
shots() { find "$WORK/game" -maxdepth 1 -name 'scrshot*.pcx' | wc -l; }

# F12 held for $2 seconds (a short tap by default); the newest screenshot
# becomes $WORK/$1.png. The game saves one picture a press of F12.
screenshot() {
    local before after i try
    before=$(shots)
    # A tap that the game did not see is tried again.
    for try in 1 2 3; do
        press_key F12 "${2:-0.1}"
        for i in $(seq 1 20); do
            after=$(shots)
            [ "$after" -gt "$before" ] && break 2
            sleep 0.1
        done
    done
    [ "$after" -gt "$before" ] || fail "F12 saved no screenshot for $1"
    sleep 0.3
    convert "$(ls -t "$WORK/game"/scrshot*.pcx | head -n 1)" "$WORK/$1.png" ||
        fail "the screenshot for $1 is not a picture"
}

# Number of trace lines matching $1 so far.
trace_count() {
    grep -c -- "$1" "$WORK/trace.log" 2>/dev/null || true
}

# Waits up to $3 seconds until the trace holds at least $2 lines matching $1.
wait_for_trace_count() {
    local pattern=$1 count=$2 limit=${3:-30} i
    for i in $(seq 1 $((limit * 10))); do
        [ "$(trace_count "$pattern")" -ge "$count" ] && return 0
        kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended before '$pattern' x$count"
        sleep 0.1
    done
    fail "no '$pattern' x$count within $limit s"
}

# From a freshly started game to the first round of a local two-player
# game: Enter on "Local Game" in the main menu, Enter on "Start".
start_local_game_from_menu() {
    # A press the game did not see is made again, up to three times a screen.
    local pressed_menu=0 pressed_setup=0 i
    wait_for_trace "^main menu" 40
    for i in $(seq 1 600); do
        grep -q "entering the frame loop" "$WORK/trace.log" 2>/dev/null && return 0
        kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended before the round"
        if [ $pressed_setup -lt 3 ] && grep -q "^local set-up" "$WORK/trace.log" 2>/dev/null; then
            sleep 0.5
            press_key Return
            pressed_setup=$((pressed_setup + 1))
            sleep 1
        elif [ $pressed_menu -lt 3 ] && [ $pressed_setup -eq 0 ]; then
            sleep 0.5
            press_key Return
            pressed_menu=$((pressed_menu + 1))
            sleep 1
        fi
        sleep 0.1
    done
    wait_for_trace "entering the frame loop" 5
}

# Taps a key until the trace holds a line matching the pattern (at most n taps).
tap_until() {
    local pattern=$1 key=$2 n=${3:-20} i
    for i in $(seq 1 "$n"); do
        grep -q -- "$pattern" "$WORK/trace.log" 2>/dev/null && return 0
        press_key "$key" 0.05
        sleep 0.3
    done
    grep -q -- "$pattern" "$WORK/trace.log" || fail "no '$pattern' after $n taps of $key"
}

# Pixels that differ between two pictures in a region (geometry WxH+X+Y).
differing_in() {
    convert "$1" -crop "$3" +repage "$WORK/a.png"
    convert "$2" -crop "$3" +repage "$WORK/b.png"
    # compare's status is 1 whenever the pictures differ.
    { compare -metric AE "$WORK/a.png" "$WORK/b.png" null: 2>&1 || true; } | sed -E 's/[^0-9].*//'
}
