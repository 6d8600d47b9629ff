# A new round on the real display: sky, the landscape with its crust, the
# tanks standing on the ground in their players' colours, the clouds and the
# status bar, as the player sees them; then F12 saves the same picture.
source "$(dirname "$0")/lib/display.bash"
# The library's own handler of a polite kill can deadlock inside the X lock
# while the game is drawing, so the game is ended for certain first.
trap 'if [ -n "$GAME_PID" ]; then kill -KILL "$GAME_PID" 2>/dev/null || true; fi; cleanup' EXIT
start_xvfb
make_game_folder "$WORK/game"
start_game "$WORK/game" -window

# Holds a key long enough for the game to see it at its next look.
press() {
    xdotool windowfocus "$(game_window)" 2>/dev/null || true
    xdotool keydown "$1"
    sleep 0.25
    xdotool keyup "$1"
}

start_local_game_from_menu
wait_for_trace "entering the frame loop" 5
wait_for_trace "cloud 4 at" 20
# A few frames for the clouds and the status figures to be drawn; the
# clouds are looked for in this picture, while the trace's places of them
# are fresh (they drift with the wind).
sleep 1.5
capture_window "$WORK/clouds.png"
# The rest once no tank has come to rest anywhere new for a second (at
# most 10 s).
rests=$(trace_count '^tank [0-9] at')
for i in $(seq 1 10); do
    sleep 1
    now=$(trace_count '^tank [0-9] at')
    [ "$now" -eq "$rests" ] && break
    rests=$now
done
capture_window "$WORK/round.png"

# The colour of one pixel of the capture, as "r,g,b".
pixel() {
    convert "$WORK/round.png" -crop "1x1+$1+$2" +repage -depth 8 -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:
}
# The most common colour of a region WxH+X+Y.
main_colour() {
    convert "$WORK/round.png" -crop "$1" +repage -depth 8 -format %c histogram:info:- |
        sort -rn | head -n 1 | sed -E 's/.*\(([0-9]+),([0-9]+),([0-9]+).*/\1,\2,\3/'
}

# The sky's colour: the commonest under the status bar (a cloud may drift
# over any one pixel there).
sky=$(main_colour 800x150+0+50)
# Columns whose screen x the trace gives, with the row of the tank's base:
# where each tank stands now: the trace names a tank again when it has come
# to rest elsewhere (a tank placed on a steep slope slides into the valley).
tank_lines=()
for i in 0 1; do
    line=$(grep -o "tank $i at [0-9]*,[0-9]*" "$WORK/trace.log" | tail -n 1)
    [ -n "$line" ] && tank_lines+=("$line")
done
[ "${#tank_lines[@]}" -eq 2 ] || fail "the trace names ${#tank_lines[@]} tanks, not 2"

# Column 400 from the bottom up: ground fill, then the crust, then sky (the
# clouds, higher up, are never reached).
mapfile -t column < <(convert "$WORK/round.png" -crop 1x600+400+0 +repage -depth 8 txt:- |
    sed -nE 's/^0,([0-9]+): \(([0-9]+),([0-9]+),([0-9]+).*/\2,\3,\4/p')
[ "${#column[@]}" -eq 600 ] || fail "cannot read column 400 of the picture"
surface=
for y in $(seq 599 -1 50); do
    [ "${column[$y]}" = "$sky" ] && { surface=$y; break; }
done
[ -n "$surface" ] || fail "no sky over column 400"
[ "$surface" -gt 350 ] && [ "$surface" -lt 598 ] || fail "the surface of column 400 is at row $surface"
crust=${column[$((surface + 1))]}
fill=$(main_colour 800x20+0+580)
[ "$fill" != "$sky" ] || fail "the bottom of the screen is sky"
[ "$crust" != "$fill" ] || fail "no crust: the surface is the colour of the ground ($fill)"

# Each tank stands on the ground: its body is just above its base row and
# the ground just below; the two bodies differ in colour.
bodies=()
for line in "${tank_lines[@]}"; do
    read -r x y < <(echo "$line" | sed -E 's/tank [0-9] at ([0-9]+),([0-9]+)/\1 \2/')
    body=$(main_colour "12x6+$((x - 6))+$((y - 8))")
    [ "$body" != "$sky" ] || fail "no tank drawn at $x,$y"
    below=$(pixel "$x" $((y + 3)))
    [ "$below" != "$sky" ] || fail "the tank at $x,$y floats over sky"
    bodies+=("$body")
done
[ "${bodies[0]}" != "${bodies[1]}" ] || fail "both tanks are drawn in ${bodies[0]}"

# Some cloud lies in the sky on the screen, drawn in colours other than the sky's.
clouds_seen=0
while read -r cx cy cw ch; do
    [ "$cx" -ge 0 ] && [ $((cx + cw)) -le 800 ] && [ $((cy - ch)) -ge 50 ] || continue
    region="${cw}x${ch}+${cx}+$((cy - ch))"
    [ "$(colours_in "$WORK/clouds.png" "$region")" -gt 1 ] && clouds_seen=$((clouds_seen + 1))
done < <(grep -o 'cloud [0-9] at -*[0-9]*,[0-9]* size [0-9]*x[0-9]*' "$WORK/trace.log" | tail -n 5 |
    sed -E 's/cloud [0-9] at (-?[0-9]+),([0-9]+) size ([0-9]+)x([0-9]+)/\1 \2 \3 \4/')
[ "$clouds_seen" -ge 1 ] || fail "no cloud drawn on the screen"

# The status bar: many colours, and the health figures in the highlight colour.
[ "$(colours_in "$WORK/round.png" 800x50+0+0)" -gt 4 ] || fail "no status bar"
[ "$(colours_in "$WORK/round.png" 50x16+55+20)" -gt 1 ] || fail "no health figure in the first slot"

# F12 saves the screen as scrshot0.pcx in the working folder.
# Held for a few game ticks, since the game looks at the key once a tick.
press F12
for i in $(seq 1 50); do
    [ -s "$WORK/game/scrshot0.pcx" ] && break
    sleep 0.1
done
[ -s "$WORK/game/scrshot0.pcx" ] || fail "F12 saved no scrshot0.pcx"
convert "$WORK/game/scrshot0.pcx" "$WORK/scrshot0.png" || fail "scrshot0.pcx is not a picture"
kill -0 "$GAME_PID" || fail "the game is not running"
echo "battlefield: sky, ground with crust, 2 tanks on the ground, $clouds_seen cloud(s), status bar; pictures in $WORK"
