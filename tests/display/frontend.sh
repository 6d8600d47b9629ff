# The front end as a player meets it: a key ends the intro and the title
# burst; the readme, the credits, the local set-up with three players, the
# network menu and the name entry each open and close back to the main menu;
# a three-player game, one shot, the in-game menu back to the main menu, a
# two-player game and back again; Exit shows the exit screen, a key ends its
# wait and the game ends with 0.
source "$(dirname "$0")/lib/display.bash"
start_xvfb
make_game_folder "$WORK/game"
start_game "$WORK/game" -window
wait_for_trace "graphics.dat: [0-9]* objects" 30
sleep 0.5

tap() { press_key "$1" 0.05; sleep 0.3; }
# A screenshot of the running game (import would wait for a click if the
# window were gone).
shot() {
    kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended before $1"
    capture_window "$WORK/$1"
}
# Pixels that differ between two pictures.
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
# The menu must look as it did before a screen opened over it.
same_as() {
    local n
    n=$(differing "$1" "$2")
    [ "$n" = 0 ] || fail "$3: $n pixels differ from the menu before ($1, $2)"
}
menus=0
back_in_menu() {
    menus=$((menus + 1))
    wait_for_trace_count "^main menu" "$menus" "${1:-10}"
    sleep 0.5
}

# One key during the intro ends it and, left in the buffer, the burst.
tap space
wait_for_trace "^title burst" 10
back_in_menu 3
shot "1-main-menu.png"
[ "$(colours_in "$WORK/1-main-menu.png" 150x150+325+340)" -ge 4 ] || fail "no menu panel"

# Readme: opens over the menu, scrolls, and gives the menu back as it was.
tap Down
tap Down
tap Down
shot "2-menu-readme.png"
tap Return
wait_for_trace "^readme viewer" 5
sleep 1
shot "3-readme.png"
press_key Down 1.0
sleep 0.3
shot "4-readme-scrolled.png"
[ "$(differing "$WORK/3-readme.png" "$WORK/4-readme-scrolled.png")" != 0 ] || fail "Down did not scroll the readme"
tap Escape
back_in_menu
shot "5-after-readme.png"
same_as "$WORK/2-menu-readme.png" "$WORK/5-after-readme.png" "after the readme"

# Credits: scroll to their end by themselves, then the menu is drawn again.
tap Down
shot "6-menu-credits.png"
tap Return
wait_for_trace "^credits" 5
sleep 3
shot "7-credits.png"
[ "$(colours_in "$WORK/7-credits.png" 800x300+0+300)" -ge 3 ] || fail "no credits text"
back_in_menu 30
shot "8-after-credits.png"
same_as "$WORK/6-menu-credits.png" "$WORK/8-after-credits.png" "after the credits"

# Local set-up: three players, then Escape back to the menu.
tap Up
tap Up
tap Up
tap Up
shot "9-menu-local.png"
tap Return
wait_for_trace "^local set-up" 5
sleep 0.6
tap Down
tap Return
wait_for_trace "^players 3" 5
sleep 0.3
shot "10-three-players.png"
press_key Escape 0.6
back_in_menu
shot "11-after-local.png"
same_as "$WORK/9-menu-local.png" "$WORK/11-after-local.png" "after the local set-up"

# Network menu and name entry; Escape leaves the menu without a game.
tap Down
shot "12-menu-network.png"
tap Return
wait_for_trace "^network menu" 5
sleep 0.6
shot "13-network-menu.png"
tap Return
wait_for_trace "^name entry" 5
sleep 0.6
for i in 1 2 3 4 5 6; do xdotool key BackSpace; sleep 0.05; done
xdotool type --delay 60 "Tester"
sleep 0.3
shot "14-name-entry.png"
tap Return
wait_for_trace "^name 'Tester'" 5
sleep 0.6
shot "15-network-after-name.png"
same_as "$WORK/13-network-menu.png" "$WORK/15-network-after-name.png" "the network menu after the name entry"
press_key Escape 0.6
back_in_menu
shot "16-after-network.png"
same_as "$WORK/12-menu-network.png" "$WORK/16-after-network.png" "after the network menu"
grep -q "entering the frame loop" "$WORK/trace.log" && fail "a game started"

# A local game of three players; one shot; then the in-game menu's "Main
# Menu" brings the title and the menu back, and the set-up offers the three
# players of the last game: once round to two players for a two-player game.
# (The three players chosen before were left with Escape: not kept.)
tap Up
tap Return
wait_for_trace_count "^local set-up: 2 players" 2 5
sleep 0.6
tap Down
tap Return
tap Up
tap Return
wait_for_trace "round 1 set up: 3 players" 30
sleep 1.5
shot "18-three-player-round.png"
press_key space 0.6
wait_for_trace "power [0-9]" 5
sleep 4
back_to_menu_from_game() {
    press_key Escape 0.1
    sleep 0.8
    # The menu opens on "Cancel"; "Main Menu" above it asks once more.
    tap Up
    tap Return
    wait_for_trace_count "^asking: Leave this game" "$1" 5
    sleep 0.5
    tap Return
    wait_for_trace_count "^in-game menu: main menu" "$1" 5
    wait_for_trace_count "^title burst" "$1" 10
    sleep 0.5
    tap space
    back_in_menu
}
back_to_menu_from_game 1
shot "19-menu-after-game.png"
tap Return
wait_for_trace "^local set-up: 3 players" 5
sleep 0.6
tap Down
for players in 4 5 2; do
    tap Return
    wait_for_trace "^players $players" 5
done
tap Up
tap Return
wait_for_trace "round 1 set up: 2 players" 30
sleep 1.5
shot "20-two-player-round.png"
back_to_menu_from_game 2

# Exit: the exit screen, a key, and the program ends with status 0.
tap Up
tap Return
wait_for_trace "^exit screen" 5
sleep 2
shot "17-exit-screen.png"
[ "$(colours_in "$WORK/17-exit-screen.png" 800x600+0+0)" -ge 8 ] || fail "the exit screen is empty"
tap space
expect_game_to_end_cleanly 10 "a key on the exit screen"
grep -q "leaving with code 0" "$WORK/trace.log" || fail "the exit screen did not end the game"
echo "frontend: every screen opened and closed back to the menu, exit status 0; pictures in $WORK"
