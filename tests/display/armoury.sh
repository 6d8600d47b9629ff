# The shop and the weapon selection on the real display. Player 1 blows up
# the own tank at once, so the round ends and the shop opens; in the Shells
# list player 1 buys a lower row with the down arrow and Enter, the first
# row with a left click of the mouse, and sells that one again with S. Money
# and quantities are checked in the trace against the weapon files' costs,
# and on the screen by the shapes of the figures in F12 screenshots. Escape
# ends both players' turns; in the next round player 1 opens the grid with
# Tab, goes right to the bought weapon (past those of which none is left),
# confirms with Enter and fires it with the space bar.
source "$(dirname "$0")/lib/display.bash"
# The library's own handler of a polite kill can deadlock inside the X lock
# while the game is drawing, so the game is ended for certain first.
trap 'if [ -n "$GAME_PID" ]; then kill -KILL "$GAME_PID" 2>/dev/null || true; fi; cleanup' EXIT
start_xvfb
make_game_folder "$WORK/game"
start_game "$WORK/game" -window

# The shop's layout: the item list's rows start at y 110, one every font
# height + 5 (the game font is 10 high); names start at x 210, quantities
# at 605; the money is centred at (90, 60) in the player box.
ROW_TOP=110
ROW_STEP=15
ITEM_X=210
QUANTITY_X=605
# The grid of player 1 of two: top-left corner (5, 55), cells 26 by 32.
GRID_X=5
GRID_Y=55

# The cost written in the weapon file that names $1.
cost_of() {
    local file
    file=$(grep -l -E "^name *= *$1 *$" "$STAGE"/weapons/*.wep | head -n 1)
    [ -n "$file" ] || fail "no weapon file names $1"
    sed -n -E 's/^cost *= *([0-9]+).*/\1/p' "$file" | head -n 1
}

# "money M, owned N" of the last trade line of player 1 for the item $2
# ("buys" or "sells" in $1), as "M N".
last_trade() {
    grep -E "^shop: player 1 $1 $2: " "$WORK/trace.log" | tail -n 1 |
        sed -E 's/.*money (-?[0-9]+), owned (-?[0-9]+)$/\1 \2/'
}

# The shapes in a region WxH+X+Y of a screenshot, whatever their colour:
# every pixel of the region's background colour (that of pixel $3,$4 of the
# picture) black, any other white, and a digest of the result.
shape_of() {
    local picture=$WORK/$1.png region=$2 background
    background=$(convert "$picture" -crop "1x1+$3+$4" +repage -depth 8 \
        -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:)
    convert "$picture" -crop "$region" +repage -fill black -opaque "rgb($background)" \
        -fill white +opaque black -format '%#' info:
}
money_shape() { shape_of "$1" 100x12+40+60 20 100; }
# Quantity figures of item row $2 (up to six digits), on the row's own
# background: blue, or the highlight bar when the row is highlighted, which
# reaches from a pixel above the row's top to 10 below it, so the region
# sees no other row's bar.
quantity_shape() {
    local top=$((ROW_TOP + $2 * ROW_STEP))
    shape_of "$1" "48x12+$QUANTITY_X+$top" 740 $((top + 5))
}

# Moves the pointer over the window at ($1, $2) and holds the left button a
# moment: the game reads the buttons once a tick.
click_at() {
    local window
    window=$(game_window)
    xdotool mousemove --window "$window" "$1" "$2"
    sleep 0.3
    xdotool mousedown 1
    sleep 0.15
    xdotool mouseup 1
}

# On a loaded machine a short press can come and go between two of the
# game's looks at the keyboard. Presses key $3 for $4 seconds until the
# trace holds $2 lines matching $1, at most 3 times, 3 seconds apart: only
# for presses whose effect shows in the trace and that nothing repeats.
press_until() {
    local pattern=$1 count=$2 key=$3 hold=$4 try i
    for try in 1 2 3; do
        press_key "$key" "$hold"
        for i in $(seq 1 30); do
            [ "$(trace_count "$pattern")" -ge "$count" ] && return 0
            kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended before '$pattern' x$count"
            sleep 0.1
        done
    done
    fail "no '$pattern' x$count after pressing $key three times"
}

# Enter on "Local Game" in the main menu and on "Start" in the local set-up.
wait_for_trace "^main menu" 40
sleep 0.5
press_until "^local set-up" 1 Return 0.25
sleep 0.5
press_until "entering the frame loop" 1 Return 0.25
wait_for_trace_count "round 1 set up" 1 20
wait_for_trace_count "cloud 4 at" 1 10
sleep 1

# Round 1: player 1 presses D and answers the question with Enter; player 2
# wins and a key opens the shop.
press_until "^asking: Blow up" 1 d 0.15
press_until "tank 0 destroyed" 1 Return 0.15
wait_for_trace_count "player 2 wins" 1 15
sleep 0.5
press_until "shop opens" 1 Return 0.2
wait_for_trace_count "^shop: player 1's turn" 1 10
money0=$(sed -n -E "s/^shop: player 1's turn, money (-?[0-9]+)$/\1/p" "$WORK/trace.log" | head -n 1)
[ -n "$money0" ] || fail "no money in the trace for player 1's turn"

# The first category ("Shells") is highlighted: Enter opens it.
sleep 0.5
press_until "^shop: player 1 looks at Shells" 1 Return 0.2
rows=$(sed -n -E 's/^shop: player 1 looks at Shells, ([0-9]+) rows$/\1/p' "$WORK/trace.log" | head -n 1)
[ "${rows:-0}" -ge 2 ] || fail "the Shells list has ${rows:-no} rows, two are needed"
sleep 0.4
screenshot 1-shells

# Keyboard: the down arrow, then Enter buys the highlighted row (once,
# however long Enter is held). A held arrow repeats every third game tick
# and the first of them may come soon after the press, so a tap seen late
# can move two rows: the test goes on with the row the trace names.
press_until "^shop: player 1 at " 1 Down 0.05
sleep 0.5
keyboard_row=$(trace_count "^shop: player 1 at ")
[ "$keyboard_row" -lt "$rows" ] || fail "one tap of the down arrow went round the whole list"
highlighted=$(grep "^shop: player 1 at " "$WORK/trace.log" | tail -n 1 | sed -E 's/^shop: player 1 at //')
press_until "^shop: player 1 buys " 1 Return 0.2
keyboard_item=$(grep -m 1 "^shop: player 1 buys " "$WORK/trace.log" | sed -E 's/^shop: player 1 buys (.*): money.*/\1/')
read -r money1 owned1 <<<"$(last_trade buys "$keyboard_item")"
[ "$keyboard_item" = "$highlighted" ] || fail "Enter bought $keyboard_item, not the highlighted $highlighted"
keyboard_cost=$(cost_of "$keyboard_item")
[ "$money1" -eq $((money0 - keyboard_cost)) ] ||
    fail "buying $keyboard_item (cost $keyboard_cost) took $money0 to $money1"
[ "$owned1" -eq 1 ] || fail "player 1 owns $owned1 of $keyboard_item after buying one"
sleep 0.3
screenshot 2-keyboard-buy

# Mouse: a left click on the first row's name buys it.
for try in 1 2; do
    click_at $((ITEM_X + 16)) $((ROW_TOP + 6))
    for i in $(seq 1 30); do
        [ "$(trace_count "^shop: player 1 buys ")" -ge 2 ] && break 2
        sleep 0.1
    done
done
wait_for_trace_count "^shop: player 1 buys " 2 1
mouse_item=$(grep "^shop: player 1 buys " "$WORK/trace.log" | sed -n 2p | sed -E 's/^shop: player 1 buys (.*): money.*/\1/')
[ "$mouse_item" != "$keyboard_item" ] || fail "the click bought $mouse_item again, not the first row"
read -r money2 owned2 <<<"$(last_trade buys "$mouse_item")"
mouse_cost=$(cost_of "$mouse_item")
[ "$money2" -eq $((money1 - mouse_cost)) ] ||
    fail "buying $mouse_item (cost $mouse_cost) took $money1 to $money2"
[ "$owned2" -eq 1 ] || fail "player 1 owns $owned2 of $mouse_item after buying one"
sleep 0.3
screenshot 3-mouse-buy

# S sells the highlighted row, the one just clicked, at half its cost.
press_until "^shop: player 1 sells " 1 s 0.2
read -r money3 owned3 <<<"$(last_trade sells "$mouse_item")"
[ -n "$money3" ] || fail "S sold something else than the highlighted $mouse_item"
[ "$money3" -eq $((money2 + mouse_cost / 2)) ] ||
    fail "selling $mouse_item (cost $mouse_cost) took $money2 to $money3"
[ "$owned3" -eq 0 ] || fail "player 1 owns $owned3 of $mouse_item after selling the one bought"
sleep 0.3
screenshot 4-sell

# The same on the screen: the money figure changed with every trade. A
# highlighted row is drawn on a bar, so quantities are compared between
# pictures where their row is highlighted alike: the keyboard's row (plain
# in 1, 3 and 4) from 0 to 1, then untouched by the trades of the first
# row; the first row (highlighted in 1, 3 and 4) to 1 and back to its first
# shape.
m1=$(money_shape 1-shells) m2=$(money_shape 2-keyboard-buy) m3=$(money_shape 3-mouse-buy) m4=$(money_shape 4-sell)
[ "$m1" != "$m2" ] && [ "$m2" != "$m3" ] && [ "$m3" != "$m4" ] && [ "$m1" != "$m4" ] ||
    fail "the money on the screen did not change with every trade"
[ "$(quantity_shape 1-shells "$keyboard_row")" != "$(quantity_shape 3-mouse-buy "$keyboard_row")" ] ||
    fail "the quantity of $keyboard_item on the screen did not change when it was bought"
[ "$(quantity_shape 3-mouse-buy "$keyboard_row")" = "$(quantity_shape 4-sell "$keyboard_row")" ] ||
    fail "the quantity of $keyboard_item on the screen changed without a trade of it"
[ "$(quantity_shape 1-shells 0)" != "$(quantity_shape 3-mouse-buy 0)" ] ||
    fail "the quantity of $mouse_item on the screen did not change when it was clicked"
[ "$(quantity_shape 3-mouse-buy 0)" != "$(quantity_shape 4-sell 0)" ] ||
    fail "the quantity of $mouse_item on the screen did not change when it was sold"
[ "$(quantity_shape 1-shells 0)" = "$(quantity_shape 4-sell 0)" ] ||
    fail "the quantity of $mouse_item on the screen is not back to what it was"

# Escape leaves the list and ends player 1's turn; player 2's turn starts
# once Escape is up, and one more Escape closes the shop. A press that only
# closed the list is followed by another.
press_until "^shop: player 2's turn" 1 Escape 0.4
screenshot 5-player-2
press_until "shop closed" 1 Escape 0.2

# Round 2: the loser, player 1, has the turn. Tab opens the grid on the
# free first weapon; RIGHT goes to the next one along the row that player 1
# has, which is the one bought with the keyboard, since none is left of the
# one sold.
wait_for_trace_count "round 1 set up" 2 20
wait_for_trace_count "cloud 4 at" 2 10
sleep 1.5
press_until "^weapon selection: player 1 opens on " 1 Tab 0.2
sleep 0.4
press_until "^weapon selection: player 1 at " 1 Right 0.15
at=$(grep -m 1 "^weapon selection: player 1 at " "$WORK/trace.log")
[ "$at" = "weapon selection: player 1 at $keyboard_item" ] ||
    fail "RIGHT from the first weapon went to '$at', not past the weapons without ammunition to $keyboard_item"
sleep 0.3
# F12 held half a second: one picture for the press, not one for every pass
# of the grid's loop or every game tick.
before=$(shots)
screenshot 6-grid 0.5
sleep 0.5
saved=$(($(shots) - before))
[ "$saved" -eq 1 ] || fail "F12 held in the grid saved $saved pictures"
press_until "^weapon selection: player 1 \(chooses\|keeps\) " 1 Return 0.2
chosen=$(grep -m 1 "^weapon selection: player 1 \(chooses\|keeps\) " "$WORK/trace.log")
[ "$chosen" = "weapon selection: player 1 chooses $keyboard_item" ] ||
    fail "the grid closed with '$chosen', not the choice of $keyboard_item"
# The yellow frame stands on the bought weapon's cell in the first row: the
# free first weapon, which the shop does not sell, is the row's first cell,
# then come the Shells list's rows in order.
column=$((keyboard_row + 1))
frame=$(convert "$WORK/6-grid.png" -crop "1x1+$((GRID_X + column * 26 + 3))+$((GRID_Y + 12))" +repage -depth 8 \
    -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)
read -r fr fg fb <<<"$frame"
[ "$fr" -gt 200 ] && [ "$fg" -gt 200 ] && [ "$fb" -lt 80 ] ||
    fail "no yellow frame on cell $column of the grid's first row (colour $frame)"

# The chosen weapon in the status bar, captured from the window as evidence.
sleep 0.5
capture_window "$WORK/7-chosen.png"
press_until "^player 1 fires " 1 space 0.4
fired=$(grep -m 1 "^player 1 fires " "$WORK/trace.log")
case "$fired" in
"player 1 fires $keyboard_item at "*) ;;
*) fail "player 1 fired something else than $keyboard_item: $fired" ;;
esac
kill -0 "$GAME_PID" || fail "the game is not running"
echo "armoury: money $money0, bought $keyboard_item ($keyboard_cost) with the keyboard -> $money1," \
    "$mouse_item ($mouse_cost) with the mouse -> $money2, sold it -> $money3; F12 held 0.5 s in the grid saved $saved; round 2: $fired; pictures in $WORK"
