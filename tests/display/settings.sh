# The local set-up's seats, players and rounds over a restart of the game:
# three players with the first seat a Novice computer are started, the game
# is stopped, and the game started anew opens its set-up with the same, in a
# settings file under the test's own data folder, written aside and renamed.
source "$(dirname "$0")/lib/display.bash"
start_xvfb
make_game_folder "$WORK/game"
SETTINGS="$WORK/data/ordnivan/setup.cfg"

tap() { press_key "$1" "${2:-0.05}"; sleep 0.4; }

start_game "$WORK/game" -window
wait_for_trace "graphics.dat: [0-9]* objects" 30
tap space
wait_for_trace "^main menu" 40
sleep 0.6
tap Return
wait_for_trace "^local set-up: 2 players, 10 rounds" 10
sleep 0.6
# "Players: 2" becomes 3; "Seats", Enter on the first seat: a Novice.
tap Down
tap Return
wait_for_trace "^players 3" 5
tap Down
tap Down
tap Return
wait_for_trace "^seat set-up" 5
sleep 0.6
tap Return
wait_for_trace "^seat 1: computer novice" 5
tap Escape
sleep 0.6
tap Up
tap Up
tap Up
tap Return
wait_for_trace "^local game: 3 players, 10 rounds" 10
wait_for_trace "entering the frame loop with 3 players" 30
grep -q "^seat 1: computer novice" "$WORK/trace.log" || fail "the first seat did not play as a Novice"
[ -f "$SETTINGS" ] || fail "no settings file at $SETTINGS"
[ ! -e "$SETTINGS.new" ] || fail "the settings written aside were not renamed"
head -n 1 "$SETTINGS" | grep -qx "ordnivan settings 1" || fail "the settings file carries no version"
grep -qx "players 3" "$SETTINGS" || fail "the settings file does not keep 3 players"
grep -qx "seat 1 computer novice" "$SETTINGS" || fail "the settings file does not keep the seat"
stop_process "$GAME_PID"
GAME_PID=

# The game started anew sets up the same game.
mv "$WORK/trace.log" "$WORK/first-trace.log"
start_game "$WORK/game" -window
wait_for_trace "graphics.dat: [0-9]* objects" 30
wait_for_trace "^settings read from $SETTINGS" 10
tap space
wait_for_trace "^main menu" 40
sleep 0.6
tap Return
wait_for_trace "^local set-up: 3 players, 10 rounds" 10
sleep 0.6
tap Return
wait_for_trace "entering the frame loop with 3 players" 30
grep -q "^seat 1: computer novice" "$WORK/trace.log" || fail "the restarted game forgot the Novice seat"
grep -q "^seat 2: person" "$WORK/trace.log" || fail "the restarted game changed the second seat"
stop_process "$GAME_PID"
GAME_PID=

# A settings file of a later version is refused with one line, the game
# starts from its defaults and leaves the file as it is.
printf 'ordnivan settings 9\nplayers 4\n' >"$SETTINGS"
rm -f "$WORK/trace.log"
start_game "$WORK/game" -window
wait_for_trace "^settings: .* is refused: it is of version 9" 30
grep -q "^ordnivan: $SETTINGS is refused: it is of version 9, this game reads 1" "$WORK/game.err" ||
    fail "no line on standard error for the refused file: $(cat "$WORK/game.err")"
tap space
wait_for_trace "^main menu" 40
sleep 0.6
tap Return
wait_for_trace "^local set-up: 2 players, 10 rounds" 10
tap Return
wait_for_trace "entering the frame loop with 2 players" 30
[ "$(cat "$SETTINGS")" = "$(printf 'ordnivan settings 9\nplayers 4')" ] || fail "the later version's file was written over"
echo "settings: three players and a Novice seat kept over a restart in $SETTINGS; a later version's file refused with one line and left as it was"
