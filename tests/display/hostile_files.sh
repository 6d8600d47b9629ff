# The real program with bad files in its folder. Without a single weapon
# file it stops with one line and exit status 1 once a game is started. With
# a readme.txt of binary bytes and weapon and shield files of garbage and
# absurd numbers it shows the readme, starts a round and lets both players
# fire.
source "$(dirname "$0")/lib/display.bash"
trap 'if [ -n "$GAME_PID" ]; then kill -KILL "$GAME_PID" 2>/dev/null || true; fi; cleanup' EXIT
start_xvfb

datafiles_into() {
    mkdir -p "$1/weapons" "$1/shields"
    ln -s "$STAGE/graphics.dat" "$STAGE/loading.dat" "$1/"
}

# 1. No weapon at all.
datafiles_into "$WORK/unarmed"
ln -s "$STAGE/readme.txt" "$WORK/unarmed/"
start_game "$WORK/unarmed" -window
start=$SECONDS
wait_for_trace "^main menu" 40
sleep 0.3
press_key Return
wait_for_trace "^local set-up" 10
sleep 0.5
press_key Return
for i in $(seq 1 300); do
    kill -0 "$GAME_PID" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$GAME_PID" 2>/dev/null && fail "the game without weapons is still running"
set +e
wait "$GAME_PID"
code=$?
set -e
GAME_PID=
[ "$code" -eq 1 ] || fail "without weapons the game ended with status $code"
# The sound library may complain about a machine without a sound card;
# what the game itself says is one line.
grep -v '^ALSA lib ' "$WORK/game.err" >"$WORK/said.txt" || true
[ "$(wc -l <"$WORK/said.txt")" -eq 1 ] || fail "expected one line on stderr, got: $(cat "$WORK/said.txt")"
grep -q "weapon" "$WORK/said.txt" || fail "the message does not mention weapons: $(cat "$WORK/said.txt")"
unarmed_message=$(cat "$WORK/said.txt")

# 2. Binary bytes for a readme; garbage and absurd weapons and shields.
game=$WORK/hostile
datafiles_into "$game"
head -c 65536 "$STAGE/graphics.dat" >"$game/readme.txt"
for f in pea.pcx pea_icon.pcx pea_fire.wav pea_hit.wav; do ln -s "$STAGE/weapons/$f" "$game/weapons/"; done
head -c 20000 "$STAGE/loading.dat" >"$game/weapons/10-garbage.wep"
head -c 20000 "$STAGE/graphics.dat" >"$game/shields/10-garbage.shl"
{
    printf '[general]\nname = Absurd\nclass = Shells\ncost = 99999999999999\ninitial = -1\nicon = pea_icon.pcx\n'
    printf '[projectile]\nbitmap = pea.pcx\nmass = -99999999\ndamage = 99999999+99999999\nradius = -5\n'
    printf 'width = -3\nheight = 999999\nscale = 3e38\nanimrate = 0\nspinrate = 99999\nrounds = -4\n'
    printf 'hitsound = pea_hit.wav\nfiresound = missing.wav\n'
    printf 'description = %01000d\n' 0
} >"$game/weapons/20-absurd.wep"
printf '[general]\nname = Nothing\ncost = 5\ninitial = 1\n[shield]\nduration = -9\nratio = 1e38\ncolor = 9999\n' \
    >"$game/shields/20-nothing.shl"

rm -f "$WORK/trace.log"
start_game "$game" -window
wait_for_trace "^main menu" 40
sleep 0.3
# "View Readme" is the fourth item.
press_key Down 0.05
sleep 0.3
press_key Down 0.05
sleep 0.3
press_key Down 0.05
sleep 0.3
press_key Return
wait_for_trace "^readme viewer" 10
press_key Down 1
press_key Up 0.5
sleep 0.3
capture_window "$WORK/readme.png"
press_key Escape
wait_for_trace_count "^main menu" 2 10
# Back on "Local Game".
press_key Up 0.05
sleep 0.3
press_key Up 0.05
sleep 0.3
press_key Up 0.05
sleep 0.3
start_local_game_from_menu
wait_for_trace_count " set up: " 1 20
sleep 1
press_key space 0.5
wait_for_trace "player 1 fires" 10
for i in $(seq 1 100); do
    [ "$(trace_count 'player 2 fires')" -gt 0 ] && break
    kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended after the first shot"
    press_key space 0.3
    sleep 0.5
done
wait_for_trace "player 2 fires" 5
sleep 2
kill -0 "$GAME_PID" 2>/dev/null || fail "the game ended after the second shot"
capture_window "$WORK/round.png"
echo "hostile_files: without weapons '$unarmed_message' (status 1); binary readme shown; garbage and absurd weapons fired by both players"
