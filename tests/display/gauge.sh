# The power gauge and F12 under a real window. A person against a computer
# holds Space through the fill and on into the drain, tapping F12 on the way
# up and on the way down: the figure read from each picture is the one the
# gauge wrote last, with no digits of an earlier step left beside it. In the
# battle, one tap of F12 saves one picture, and so does F12 held half a
# second.
source "$(dirname "$0")/lib/display.bash"
start_xvfb
make_game_folder "$WORK/game"
start_game "$WORK/game" -window -play person,computer:novice
wait_for_trace "entering the frame loop" 40
sleep 1.5

# Reads the gauge's white figure from a picture: the digits of the game's
# 8x8 font (the library's own, with two blank rows above), cell by cell.
read_gauge_figure() {
    convert "$1" -crop 545x45+128+428 +repage ppm:- | python3 -c '
import sys
DIGITS = {
"0": [".#####..", "##..###.", "##.####.", "####.##.", "###..##.", "##...##.", ".#####..", "........"],
"1": ["..##....", ".###....", "..##....", "..##....", "..##....", "..##....", "######..", "........"],
"2": [".####...", "##..##..", "....##..", "..###...", ".##.....", "##..##..", "######..", "........"],
"3": [".####...", "##..##..", "....##..", "..###...", "....##..", "##..##..", ".####...", "........"],
"4": ["...###..", "..####..", ".##.##..", "##..##..", "#######.", "....##..", "...####.", "........"],
"5": ["######..", "##......", "#####...", "....##..", "....##..", "##..##..", ".####...", "........"],
"6": ["..###...", ".##.....", "##......", "#####...", "##..##..", "##..##..", ".####...", "........"],
"7": ["######..", "##..##..", "....##..", "...##...", "..##....", "..##....", "..##....", "........"],
"8": [".####...", "##..##..", "##..##..", ".####...", "##..##..", "##..##..", ".####...", "........"],
"9": [".####...", "##..##..", "##..##..", ".#####..", "....##..", "...##...", ".###....", "........"],
}
data = sys.stdin.buffer.read()
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace():
        at += 1
    end = at
    while not data[end:end + 1].isspace():
        end += 1
    fields.append(data[at:end])
    at = end
at += 1
w, h = int(fields[1]), int(fields[2])
pixels = data[at:]
def white(x, y):
    i = 3 * (y * w + x)
    return 0 <= x < w and 0 <= y < h and min(pixels[i:i + 3]) >= 250
ink = [(x, y) for y in range(h) for x in range(w) if white(x, y)]
if not ink:
    print("none"); sys.exit()
top = min(y for _, y in ink)
left, right = min(x for x, _ in ink), max(x for x, _ in ink)
if max(y for _, y in ink) > top + 7:
    print("unreadable"); sys.exit()
def cell(x0):
    rows = ["".join("#" if white(x0 + i, top + j) else "." for i in range(8)) for j in range(8)]
    for d, glyph in DIGITS.items():
        if glyph == rows:
            return d
    return None
for shift in range(8):
    start, text = left - shift, ""
    x = start
    while x <= right:
        d = cell(x)
        if d is None:
            break
        text += d
        x += 8
    if x > right and text:
        print(text); sys.exit()
print("unreadable")
'
}

# Space through the fill and about half the drain, F12 tapped on the way up
# and on the way down (a tap long enough for the gauge's 40 ms steps to see).
xdotool windowfocus "$(game_window)" 2>/dev/null || true
xdotool keydown space sleep 0.5 keydown F12 sleep 0.12 keyup F12 sleep 1.4 \
    keydown F12 sleep 0.12 keyup F12 sleep 0.3 keyup space
wait_for_trace "^player 1 fires" 10

# The figure each picture should show: the last one the gauge wrote before it.
checked=0
drained=0
while read -r file expected phase; do
    convert "$WORK/game/$file" "$WORK/$file.png" || fail "$file is not a picture"
    got=$(read_gauge_figure "$WORK/$file.png")
    [ "$got" = "$expected" ] || fail "$file shows '$got' on the gauge ($phase), the gauge wrote $expected"
    checked=$((checked + 1))
    [ "$phase" = down ] && drained=$((drained + 1))
done < <(awk '
    /^gauge shows / { shown = $3; if (shown == 32) full = 1 }
    /^screenshot / { print $2, shown, (full ? "down" : "up") }
' "$WORK/trace.log")
[ "$checked" -ge 2 ] || fail "only $checked pictures of the gauge"
[ "$drained" -ge 1 ] || fail "no picture of the gauge on its way down"

# One tap of F12 in the battle is one picture; so is F12 held for 0.6 s.
for hold in 0.15 0.6; do
    wait_for_trace_count "^screenshot " "$checked" 5
    before=$(shots)
    press_key F12 "$hold"
    sleep 1
    after=$(shots)
    [ "$after" -eq $((before + 1)) ] || fail "F12 held $hold s saved $((after - before)) pictures"
    checked=$after
done
echo "gauge: the figure read from $((checked - 2)) pictures of the gauge ($drained on its way down) is the one it wrote; one F12 press, tapped or held, saves one picture"
