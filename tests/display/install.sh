# The game installed as a player gets it: `cmake --install` into a scratch
# prefix, then the command of the installed desktop entry, run with a
# scratch home, prepares the player's folder of links and starts the game
# there; a round is played far enough for F12 to save a screenshot into the
# player's folder. The player's own weapon file sits beside the links and the
# installed tools see it. The full-screen action and XDG_DATA_HOME are tried
# too.
source "$(dirname "$0")/lib/display.bash"
trap 'if [ -n "$GAME_PID" ]; then kill -KILL "$GAME_PID" 2>/dev/null || true; fi; cleanup' EXIT

BUILD=$(dirname "$STAGE")
[ -f "$BUILD/CMakeCache.txt" ] || fail "no build folder above $STAGE"
PREFIX=$WORK/prefix
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 || fail "cmake --install: $(tail -n 5 "$WORK/install.log")"

DATA=$PREFIX/share/games/ordnivan
for f in games/ordnivan games/ordnivan-defs games/ordnivan-sim lib/games/ordnivan/ordnivan lib/games/ordnivan/ordnivan-sim; do
    [ -x "$PREFIX/$f" ] || fail "$f is not installed as a program"
done
for f in graphics.dat loading.dat readme.txt weapons/01-pea.wep share/man/man6/ordnivan.6 share/applications/ordnivan.desktop; do
    case $f in share/*) p=$PREFIX/$f ;; *) p=$DATA/$f ;; esac
    [ -s "$p" ] || fail "$p is missing"
done
# Every weapon and shield of the build, and every picture and sound they use.
for folder in weapons shields; do
    expected=$(cd "$STAGE/$folder" && ls | grep -E '\.(wep|shl|pcx|bmp|wav)$' | sort)
    got=$(cd "$DATA/$folder" && ls | sort)
    [ "$expected" = "$got" ] || fail "installed $folder/ differs from the build's"
done

# The icon: a PNG of the size its folder names, for each size.
icons=$(ls -d "$PREFIX"/share/icons/hicolor/*x*/apps/ordnivan.png 2>/dev/null | wc -l)
[ "$icons" -ge 3 ] || fail "only $icons icon sizes installed"
for png in "$PREFIX"/share/icons/hicolor/*x*/apps/ordnivan.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is not a PNG"
    # IHDR: width and height as 4-byte numbers from byte 16.
    w=$(od -An -j16 -N4 -tu1 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
    h=$(od -An -j20 -N4 -tu1 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4}')
    [ "${w}x${h}" = "$size" ] || fail "$png is ${w}x${h}, not $size"
done
convert "$PREFIX/share/icons/hicolor/48x48/apps/ordnivan.png" "$WORK/icon48.ppm" 2>/dev/null ||
    fail "the 48x48 icon does not decode"

# The manual page formats without a warning and covers what a player looks up.
if command -v groff >/dev/null; then
    warnings=$(groff -man -Tutf8 -ww -z "$PREFIX/share/man/man6/ordnivan.6" 2>&1)
    [ -z "$warnings" ] || fail "the manual page has formatting warnings: $warnings"
fi
sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$PREFIX/share/man/man6/ordnivan.6" >"$WORK/manual.txt"
for topic in -window network.cfg ORDNIVAN_TRACE ordnivan-defs ordnivan-sim XDG_DATA_HOME '\[warheads\]' F12; do
    grep -q -- "$topic" "$WORK/manual.txt" || fail "the manual page never mentions $topic"
done

# The desktop entry: what a menu needs, and a command that names the launcher.
entry=$PREFIX/share/applications/ordnivan.desktop
[ "$(head -n 1 "$entry")" = "[Desktop Entry]" ] || fail "the desktop entry does not start with its group"
for key in 'Type=Application' 'Name=Ordnivan' 'Icon=ordnivan' 'Terminal=false' 'Categories=Game;'; do
    grep -q "^$key" "$entry" || fail "the desktop entry lacks $key"
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" >"$WORK/validate.log" 2>&1 || fail "desktop-file-validate: $(cat "$WORK/validate.log")"
fi
exec_line=$(sed -n '/^\[Desktop Entry\]/,/^\[/{s/^Exec=//p}' "$entry")
action_line=$(sed -n '/^\[Desktop Action FullScreen\]/,/^\[/{s/^Exec=//p}' "$entry")
[ "${exec_line%% *}" = "$PREFIX/games/ordnivan" ] || fail "the entry runs '$exec_line', not the installed launcher"
[ -n "$action_line" ] || fail "the entry has no full-screen action"

# A player's home with a weapon of their own already in place, and a link
# left by an earlier version to a weapon that is gone.
HOME_DIR=$WORK/home
USER_DIR=$HOME_DIR/.local/share/ordnivan
mkdir -p "$USER_DIR/weapons"
sed -e 's/^name *=.*/name = Home Brew/' -e 's/^initial *=.*//' "$DATA/weapons/02-heavyshell.wep" >"$USER_DIR/weapons/99-homebrew.wep"
ln -s "$DATA/weapons/00-retired.wep" "$USER_DIR/weapons/00-retired.wep"

start_xvfb

# Runs a desktop entry's command line as a desktop would (the words of the
# line, no shell), with the given home and XDG_DATA_HOME.
start_installed() {
    local xdg=$1
    shift
    rm -f "$WORK/trace.log"
    (cd / && exec env -u XDG_DATA_HOME HOME="$HOME_DIR" ${xdg:+XDG_DATA_HOME="$xdg"} \
        ORDNIVAN_TRACE="$WORK/trace.log" "$@") >"$WORK/game.out" 2>"$WORK/game.err" &
    GAME_PID=$!
}

stop_game() {
    kill -KILL "$GAME_PID" 2>/dev/null || true
    wait "$GAME_PID" 2>/dev/null || true
    GAME_PID=
}

# shellcheck disable=SC2086 # the entry's words, as a desktop splits them
start_installed "" $exec_line
start_local_game_from_menu
# F12 saves where the game runs: the player's folder, not the installed data.
xdotool windowfocus "$(game_window)" 2>/dev/null || true
xdotool keydown F12 sleep 0.3 keyup F12
for i in $(seq 1 50); do
    [ -s "$USER_DIR/scrshot0.pcx" ] && break
    sleep 0.1
done
[ -s "$USER_DIR/scrshot0.pcx" ] || fail "F12 saved no scrshot0.pcx in $USER_DIR"
kill -0 "$GAME_PID" 2>/dev/null || fail "the installed game ended during its first round"
stop_game
[ -z "$(find "$PREFIX" -name 'scrshot*')" ] || fail "a screenshot landed in the installed tree"

# The player's folder: links to the installed files, real folders of links
# for the arsenal, the player's own file untouched, the stale link gone.
for f in graphics.dat loading.dat readme.txt; do
    [ -L "$USER_DIR/$f" ] && [ "$(readlink -f "$USER_DIR/$f")" = "$(readlink -f "$DATA/$f")" ] ||
        fail "$USER_DIR/$f is not a link to the installed $f"
done
for folder in weapons shields; do
    [ -d "$USER_DIR/$folder" ] && [ ! -L "$USER_DIR/$folder" ] || fail "$USER_DIR/$folder is not a real folder"
    for f in "$DATA/$folder"/*; do
        [ -L "$USER_DIR/$folder/$(basename "$f")" ] || fail "no link to $folder/$(basename "$f")"
    done
done
[ -f "$USER_DIR/weapons/99-homebrew.wep" ] && [ ! -L "$USER_DIR/weapons/99-homebrew.wep" ] ||
    fail "the player's own weapon file was replaced"
[ ! -e "$USER_DIR/weapons/00-retired.wep" ] && [ ! -L "$USER_DIR/weapons/00-retired.wep" ] ||
    fail "the link to a weapon that is gone was kept"

# The installed tools read the player's folder.
"$PREFIX/games/ordnivan-defs" "$USER_DIR" >"$WORK/defs.out" 2>&1 || true
grep -q "Home Brew" "$WORK/defs.out" || fail "ordnivan-defs does not list the player's weapon: $(head -n 5 "$WORK/defs.out")"
(cd / && HOME="$HOME_DIR" "$PREFIX/games/ordnivan-sim" --seed 3 --players 2 --turns 3) >"$WORK/sim.out" 2>"$WORK/sim.err" ||
    fail "the installed ordnivan-sim failed: $(cat "$WORK/sim.err")"
[ "$(grep -c '^turn ' "$WORK/sim.out")" -eq 3 ] || fail "the installed ordnivan-sim did not play 3 turns"

# The full-screen action, with the folder under XDG_DATA_HOME: the game's
# window over the whole 1024x768 desktop, no other display mode asked for.
# shellcheck disable=SC2086
start_installed "$WORK/player-data" $action_line
wait_for_trace "^main menu" 40
grep -q "^display 800x600 full screen" "$WORK/trace.log" || fail "the full-screen action did not start full screen"
grep -q "^window 1024x768, picture 1024x768 at 0,0" "$WORK/trace.log" || fail "full screen does not cover the 1024x768 desktop"
[ -L "$WORK/player-data/ordnivan/graphics.dat" ] || fail "no game folder under XDG_DATA_HOME"
stop_game

# Without a home the launcher says so instead of writing somewhere odd.
set +e
(cd / && env -u HOME -u XDG_DATA_HOME "$PREFIX/games/ordnivan" -window) >"$WORK/nohome.out" 2>"$WORK/nohome.err"
code=$?
set -e
[ "$code" -eq 1 ] && grep -q "HOME" "$WORK/nohome.err" || fail "without HOME: status $code, '$(cat "$WORK/nohome.err")'"
echo "install: installed into $PREFIX; the desktop entry's command played a round from $USER_DIR"
