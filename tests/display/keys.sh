# Keys and the window as a new player meets them: a 130 ms tap of an arrow
# moves one item; Escape then Enter in a battle carries on; Tab then Enter
# keeps the weapon; the window's close button, sent as the window manager
# would (WM_DELETE_WINDOW), asks in a battle (no carries on, yes ends the
# game at once) and ends the game at once from the menus, with status 0 and
# without the exit screen's wait.
source "$(dirname "$0")/lib/display.bash"
start_xvfb
make_game_folder "$WORK/game"
start_game "$WORK/game" -window
wait_for_trace "graphics.dat: [0-9]* objects" 30
sleep 0.5

tap() { press_key "$1" "${2:-0.05}"; sleep 0.4; }
shot() {
    kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended before $1"
    capture_window "$WORK/$1"
}
# The close button's message, as a window manager sends it.
close_button() {
    python3 - "$(game_window)" <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
d = x.XOpenDisplay(None)
if not d:
    sys.exit("no display")
window = int(sys.argv[1])
protocols = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
delete = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

e = Event()
e.client.type = 33  # ClientMessage
e.client.window = window
e.client.message_type = protocols
e.client.format = 32
e.client.data[0] = delete
e.client.data[1] = 0  # CurrentTime
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.c_void_p]
x.XSendEvent(d, window, 0, 0, ctypes.byref(e))
x.XFlush(d)
x.XCloseDisplay(d)
PY
}

tap space
wait_for_trace "^main menu" 40
sleep 0.6

# A 130 ms tap of Down moves one item: Enter then chooses "Network Game".
tap Down 0.13
shot "1-one-item-down.png"
tap Return
wait_for_trace "^chosen: " 5
grep -q "^chosen: Network Game" "$WORK/trace.log" || fail "a 130 ms tap moved more than one item: $(grep '^chosen: ' "$WORK/trace.log")"
wait_for_trace "^network menu" 5
sleep 0.5
tap Escape
wait_for_trace_count "^main menu" 2 10
sleep 0.5
tap Up 0.13

# A battle: Escape then Enter closes the menu and the turn goes on.
tap Return
wait_for_trace "^local set-up" 10
sleep 0.5
tap Return
wait_for_trace "entering the frame loop" 30
sleep 1.5
tap Escape 0.1
sleep 0.8
shot "2-in-game-menu.png"
tap Return
wait_for_trace "^in-game menu: carry on" 5
grep -q "^asking: " "$WORK/trace.log" && fail "Escape then Enter asked to leave"
sleep 0.5

# Tab then Enter keeps the weapon.
tap Tab
wait_for_trace "weapon selection: player 1 opens on" 5
sleep 0.6
shot "3-weapon-grid.png"
tap Return
wait_for_trace "weapon selection: player 1 \(chooses\|keeps\)" 5
opened=$(sed -n 's/^weapon selection: player 1 opens on //p' "$WORK/trace.log" | head -n 1)
chose=$(sed -n 's/^weapon selection: player 1 \(chooses\|keeps\) //p' "$WORK/trace.log" | head -n 1)
[ "$opened" = "$chose" ] || fail "Tab then Enter changed the weapon from '$opened' to '$chose'"
sleep 0.5

# The close button in a battle asks; Escape answers no and the game goes on.
close_button
wait_for_trace "^asking: Leave this game" 5
sleep 0.8
shot "4-close-asks.png"
tap Escape
wait_for_trace "^answer: no" 5
sleep 0.5
kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended on a no"

# Back to the menus through the in-game menu, then the close button there
# ends the game at once.
tap Escape 0.1
sleep 0.8
tap Up
tap Return
wait_for_trace_count "^asking: Leave this game" 2 5
sleep 0.5
tap Return
wait_for_trace "^in-game menu: main menu" 5
wait_for_trace_count "^title burst" 2 10
sleep 0.5
tap space
wait_for_trace_count "^main menu" 3 10
sleep 0.5
close_button
wait_for_trace "^close button in a menu" 5
expect_game_to_end_cleanly 3 "the close button in the main menu"
grep -q "^exit screen" "$WORK/trace.log" && fail "the close button showed the exit screen"
grep -q "^leaving with code 0" "$WORK/trace.log" || fail "no 'leaving with code 0'"

# In a battle: the close button asks, and yes ends the game at once.
rm -f "$WORK/trace.log"
start_game "$WORK/game" -window -play person,person
wait_for_trace "entering the frame loop" 30
sleep 1.5
close_button
wait_for_trace "^asking: Leave this game" 5
sleep 0.5
tap Return
expect_game_to_end_cleanly 3 "yes to the close button's question in a battle"
grep -q "^exit screen" "$WORK/trace.log" && fail "yes to the close button showed the exit screen"
echo "keys: a tap moves one item, Escape then Enter carries on, Tab then Enter keeps the weapon, the close button asks in a battle and ends the game at once on yes and from the menus, with status 0; pictures in $WORK"
