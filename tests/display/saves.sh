# A hot-seat match saved from the in-game menu and taken up again after the
# program was started anew, then the same match killed in the middle of a
# turn and continued from its automatic save. Each time the battlefield
# picture (the status bar and the ground with its tanks below the lowest
# cloud; the clouds drift as they like) equals the one from before.
source "$(dirname "$0")/lib/display.bash"
trap 'if [ -n "$GAME_PID" ]; then kill -KILL "$GAME_PID" 2>/dev/null || true; fi; cleanup' EXIT
start_xvfb
make_game_folder "$WORK/game"
SAVES="$XDG_DATA_HOME/ordnivan/saves"

tap() { press_key "$1" 0.05; sleep 0.3; }

# The same picture in the regions that the battle alone draws: the status
# bar exactly; the ground and its tanks but for a few specks of a blast's
# dirt that the screen may keep in the air (they are the picture's, not the
# landscape's: a view drawn afresh shows none).
same_battlefield() {
    local n
    n=$(differing_in "$WORK/$1.png" "$WORK/$2.png" 800x50+0+0)
    [ "$n" = 0 ] || fail "$2 differs from $1 in $n pixels of the status bar"
    n=$(differing_in "$WORK/$1.png" "$WORK/$2.png" 800x240+0+360)
    [ "$n" -le 8 ] || fail "$2 differs from $1 in $n pixels of the ground"
    echo "$2: $n pixels of the ground differ from $1"
}

# From the main menu to the first save that Resume lists.
resume_from_menu() {
    wait_for_trace "^main menu" 40
    # The list's first line, not the one the pointer would rest on as the
    # list opens (a menu takes the line under the pointer).
    xdotool mousemove 0 0
    sleep 0.6
    tap Down
    tap Down
    tap Return
    wait_for_trace "^resume menu" 5
    sleep 0.6
    capture_window "$WORK/$1.png"
    tap Return
    wait_for_trace "^resume: turn " 15
    wait_for_trace "^banner closed" 15
    sleep 1.2
}

# A hot-seat game of two people: player 1 fires, and player 2's turn begins.
start_game "$WORK/game" -window -play person,person
wait_for_trace "^banner closed" 40
sleep 1
press_key space 0.7
wait_for_trace "^player 1 fires" 10
wait_for_trace_count "^banner closed" 2 60
sleep 1.2
screenshot 1-before-saving
[ -n "$(ls "$SAVES"/interrupted-*.save 2>/dev/null)" ] || fail "no automatic save while playing"

# Escape, "Save and Leave" (the menu opens on "Cancel").
press_key Escape 0.1
sleep 0.6
tap Up
tap Up
tap Up
capture_window "$WORK/2-game-menu.png"
tap Return
wait_for_trace "^in-game menu: saved and left" 5
wait_for_trace "^main menu" 40
ls "$SAVES"/match-*.save >/dev/null 2>&1 || fail "no save in $SAVES"
[ -z "$(ls "$SAVES"/interrupted-*.save 2>/dev/null)" ] || fail "the automatic save stayed after Save and Leave"
kill -KILL "$GAME_PID"
wait "$GAME_PID" 2>/dev/null || true

# Started anew: Resume, the save, and the battle as it was.
: >"$WORK/trace.log"
# (Each run numbers its screenshots from 0 again, over the last run's.)
rm -f "$WORK/game"/scrshot*.pcx
start_game "$WORK/game" -window
resume_from_menu 3-resume-menu
grep -q "^save chosen: .*/match-" "$WORK/trace.log" || fail "the save was not the one chosen"
screenshot 4-resumed
same_battlefield 1-before-saving 4-resumed

# Player 2 fires; as player 1's turn begins the program is killed.
press_key space 0.7
wait_for_trace "^player 2 fires" 10
wait_for_trace_count "^banner closed" 2 60
sleep 1.2
screenshot 5-before-the-crash
kill -KILL "$GAME_PID"
wait "$GAME_PID" 2>/dev/null || true

# Started anew, Resume offers the interrupted match first.
: >"$WORK/trace.log"
# (Each run numbers its screenshots from 0 again, over the last run's.)
rm -f "$WORK/game"/scrshot*.pcx
start_game "$WORK/game" -window
resume_from_menu 6-resume-after-crash
grep -q "^save chosen: .*/interrupted-" "$WORK/trace.log" || fail "the interrupted match was not offered first"
screenshot 7-continued
same_battlefield 5-before-the-crash 7-continued
# Its automatic save is this game's now: the old one went.
[ "$(ls "$SAVES"/interrupted-*.save | wc -l)" = 1 ] || fail "two automatic saves: $(ls "$SAVES")"
echo "saves: $(ls -l "$SAVES" | tail -n +2 | awk '{print $5, $9}' | tr '\n' ';')"
