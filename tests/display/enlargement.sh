# The picture enlarged as it is shown: at 2x the window's picture is the 1x
# picture with every pixel doubled, and a click lands on the widget it
# appears on; by default the window is the largest that fits the desktop;
# full screen fills a 16:9 desktop with the picture kept in shape and black
# bars at its sides, and a click there lands on its widget too. The picture
# is the main menu's, the same in every run once the title burst is over.
source "$(dirname "$0")/lib/display.bash"
make_game_folder "$WORK/game"
# What a player has who never chose a size (the library's settings for the
# tests fix it at 1x).
printf 'version = 1\ndisplay = window\nscale = 0\n' >"$XDG_DATA_HOME/ordnivan/settings.cfg"
start_xvfb 2048x1536x24

# The main menu, settled: the title burst over and a moment more.
to_main_menu() {
    rm -f "$WORK/trace.log"
    start_game "$WORK/game" "$@"
    wait_for_trace "^main menu" 40
    wait_for_trace "^title burst ended" 10
    sleep 1
}
size_of() {
    xwininfo -id "$(game_window)" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'
}
end_game() {
    stop_process "$GAME_PID"
    GAME_PID=
}
# Moves the pointer to ($1, $2) of the window and clicks; the trace must
# then say $3.
click_and_expect() {
    local window
    window=$(game_window)
    xdotool mousemove --window "$window" "$1" "$2"
    sleep 0.3
    xdotool mousedown 1
    sleep 0.15
    xdotool mouseup 1
    wait_for_trace "$3" 5
}
# Differing pixels of two pictures of one size.
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

to_main_menu -window -scale 1
[ "$(size_of)" = 800x600 ] || fail "-scale 1: the window is $(size_of)"
capture_window "$WORK/1x.png"
end_game

# Without -scale, on a 2048x1536 desktop: whole pixels, twice.
to_main_menu -window
[ "$(size_of)" = 1600x1200 ] || fail "the default window on 2048x1536 is $(size_of), not 1600x1200"
grep -q "^window 1600x1200, picture 1600x1200 at 0,0" "$WORK/trace.log" || fail "no 2x picture in the trace"
capture_window "$WORK/2x.png"
convert "$WORK/1x.png" -sample 200% "$WORK/1x-doubled.png"
[ "$(differing "$WORK/1x-doubled.png" "$WORK/2x.png")" = 0 ] ||
    fail "the 2x picture differs from the 1x one doubled in $(differing "$WORK/1x-doubled.png" "$WORK/2x.png") pixels"
# "Network Game", the menu's second item, at (360, 392) of the picture.
click_and_expect 720 784 "^chosen: Network Game"
end_game

# Full screen on a 16:9 desktop: 1280x720 holds the picture 1.2 times,
# 960x720, with bars of 160 pixels at its sides.
stop_process "$XVFB_PID"
start_xvfb 1280x720x24
to_main_menu -fullscreen
[ "$(size_of)" = 1280x720 ] || fail "full screen on 1280x720 is a window of $(size_of)"
grep -q "^display 800x600 full screen" "$WORK/trace.log" || fail "the trace does not say full screen"
grep -q "^window 1280x720, picture 960x720 at 160,0" "$WORK/trace.log" || fail "no 960x720 picture at 160,0 in the trace"
capture_window "$WORK/full.png"
for bar in 160x720+0+0 160x720+1120+0; do
    [ "$(convert "$WORK/full.png" -crop "$bar" +repage -format '%k %[fx:maxima.r+maxima.g+maxima.b]' info:)" = "1 0" ] ||
        fail "the bar $bar is not all black"
done
convert "$WORK/full.png" -crop 960x720+160+0 +repage "$WORK/full-picture.png"
convert "$WORK/1x.png" -sample 960x720 "$WORK/1x-sampled.png"
[ "$(differing "$WORK/1x-sampled.png" "$WORK/full-picture.png")" = 0 ] ||
    fail "the full-screen picture differs from the 1x one enlarged 1.2 times in $(differing "$WORK/1x-sampled.png" "$WORK/full-picture.png") pixels"
# (360, 392) of the picture is (160 + 432, 470) of the screen.
click_and_expect 592 470 "^chosen: Network Game"
end_game
echo "enlargement: 2x is 1x doubled, the default window fits 2048x1536 at 2x, full screen on 1280x720 keeps its shape between black bars; clicks land on their items"
