# The Debian package as a player's machine meets it: lintian finds nothing
# to say that is not explained in an override, the desktop entry and the
# AppStream file pass their validators; dpkg -i installs it, the installed
# desktop entry's command starts the game under Xvfb to its main menu and
# into a round; dpkg -r removes it and leaves nothing of it behind.
#
#   bash installed.sh STAGE WORKDIR DEB
# Needs root (or sudo) for dpkg. Refuses to run over an ordnivan that was
# installed before, which it would replace and then remove.
source "$(dirname "$0")/../display/lib/display.bash"
DEB=$(realpath "$3")
[ -f "$DEB" ] || fail "no package at $3"
sudo=
[ "$(id -u)" -ne 0 ] && sudo=sudo
installed() { dpkg-query -W -f='${Status}' ordnivan 2>/dev/null | grep -q 'install ok installed'; }
installed && fail "an ordnivan package is installed on this machine already; this test would replace and remove it"

# Lint. lintian exits non-zero on an error or a warning; hints of lower
# levels are shown for whoever reads the log.
lintian --fail-on error,warning --info "$DEB" >"$WORK/lintian.log" 2>&1 ||
    fail "lintian: $(grep -E '^[EW]:' "$WORK/lintian.log" | head -n 10)"
dpkg-deb -x "$DEB" "$WORK/tree"
desktop-file-validate "$WORK/tree/usr/share/applications/ordnivan.desktop" >"$WORK/desktop.log" 2>&1 ||
    fail "desktop-file-validate: $(cat "$WORK/desktop.log")"
appstreamcli validate-tree --no-net "$WORK/tree" >"$WORK/appstream.log" 2>&1 ||
    fail "appstreamcli validate-tree: $(cat "$WORK/appstream.log")"

# What the package holds, as paths on the machine: files and links, and
# the folders that are the game's own.
dpkg-deb -c "$DEB" | awk '{print $6}' | sed 's|^\.||' >"$WORK/contents"
grep -v '/$' "$WORK/contents" >"$WORK/files"
own_folders=(/usr/lib/games/ordnivan /usr/share/games/ordnivan /usr/share/doc/ordnivan)
for f in /usr/games/ordnivan /usr/games/ordnivan-defs /usr/games/ordnivan-sim \
    /usr/lib/games/ordnivan/ordnivan /usr/share/games/ordnivan/graphics.dat \
    /usr/share/applications/ordnivan.desktop /usr/share/man/man6/ordnivan.6.gz \
    /usr/share/icons/hicolor/48x48/apps/ordnivan.png; do
    grep -qxF "$f" "$WORK/files" || fail "the package lacks $f"
done
grep -q '^/usr/share/metainfo/.*\.metainfo\.xml$' "$WORK/files" || fail "the package has no AppStream metainfo"

removed=0
remove_package() {
    [ "$removed" -eq 1 ] && return 0
    removed=1
    $sudo dpkg -r ordnivan >"$WORK/remove.log" 2>&1
}
trap 'cleanup; installed && remove_package' EXIT

$sudo dpkg -i "$DEB" >"$WORK/install.log" 2>&1 || fail "dpkg -i: $(tail -n 5 "$WORK/install.log")"
installed || fail "dpkg -i left the package not installed"
while read -r f; do
    [ -e "$f" ] || [ -L "$f" ] || fail "$f of the package is not on the machine"
done <"$WORK/files"

# The desktop entry's command, as a desktop runs it, for a player with a
# fresh home.
start_xvfb
exec_line=$(sed -n '/^\[Desktop Entry\]/,/^\[/{s/^Exec=//p}' /usr/share/applications/ordnivan.desktop)
[ "${exec_line%% *}" = /usr/games/ordnivan ] || fail "the installed entry runs '$exec_line'"
mkdir -p "$WORK/home"
# shellcheck disable=SC2086 # the entry's words, as a desktop splits them
(cd / && exec env -u XDG_DATA_HOME HOME="$WORK/home" ORDNIVAN_TRACE="$WORK/trace.log" $exec_line) \
    >"$WORK/game.out" 2>"$WORK/game.err" &
GAME_PID=$!
start_local_game_from_menu
kill -0 "$GAME_PID" || fail "the installed game ended in its first round"
[ -L "$WORK/home/.local/share/ordnivan/graphics.dat" ] || fail "the launcher made no game folder in the player's home"
stop_process "$GAME_PID"
GAME_PID=

remove_package || fail "dpkg -r: $(tail -n 5 "$WORK/remove.log")"
installed && fail "dpkg -r left the package installed"
left=()
while read -r f; do
    if [ -e "$f" ] || [ -L "$f" ]; then left+=("$f"); fi
done <"$WORK/files"
for d in "${own_folders[@]}"; do [ -e "$d" ] && left+=("$d"); done
[ ${#left[@]} -eq 0 ] || fail "dpkg -r left behind: ${left[*]}"
# The player's own folder is theirs and stays.
[ -d "$WORK/home/.local/share/ordnivan" ] || fail "removing the package took the player's folder"
echo "package: $(basename "$DEB") lintian-clean, validated, installed, started to a round from its desktop entry, removed without a trace"
