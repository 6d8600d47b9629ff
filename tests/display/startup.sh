# The real game opens an 800x600 window, loads its datafiles and reaches the
# frame loop.
source "$(dirname "$0")/lib/display.bash"
start_xvfb
make_game_folder "$WORK/game"
start_game "$WORK/game" -window
wait_for_trace "graphics.dat: [0-9]* objects" 30
start_local_game_from_menu
sleep 1
win=$(game_window)
geometry=$(xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$geometry" = 800x600 ] || fail "window is $geometry, not 800x600"
capture_window "$WORK/frame-loop.png"
# The status bar is drawn from several pieces; below it the screen is one colour.
[ "$(colours_in "$WORK/frame-loop.png" 800x50+0+0)" -gt 3 ] || fail "no status bar on the screen"
kill -0 "$GAME_PID" || fail "the game is not running"
grep -q "display 800x600 windowed" "$WORK/trace.log" || fail "not in windowed mode"
echo "startup: window 800x600, frame loop reached, picture in $WORK/frame-loop.png"
