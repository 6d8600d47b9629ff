# The program answers --help and --version without a display (and before
# the library starts); every switch of the help is in the manual page, one
# line each; a start that cannot go on prints one line naming the cause and
# what to do, with exit status 1, for each cause.
source "$(dirname "$0")/lib/display.bash"
MANUAL=$(cd "$(dirname "$0")/../.." && pwd)/packaging/ordnivan.6
[ -f "$MANUAL" ] || fail "no manual page at $MANUAL"
make_game_folder "$WORK/game"

# Runs the program with the rest of the line in folder $1, no display
# unless DISPLAY_FOR_RUN is set; status, stdout and stderr land in $WORK.
run() {
    local dir=$1
    shift
    set +e
    (cd "$dir" && exec env -u DISPLAY ${DISPLAY_FOR_RUN:+DISPLAY="$DISPLAY_FOR_RUN"} \
        XDG_DATA_HOME="$WORK/xdg" timeout 30 "$STAGE/ordnivan" "$@") >"$WORK/out" 2>"$WORK/err"
    status=$?
    set -e
}

# --help and --version: status 0, on standard output, nothing on stderr.
run "$WORK/game" --help
[ "$status" -eq 0 ] || fail "--help without a display: status $status, stderr: $(cat "$WORK/err")"
[ ! -s "$WORK/err" ] || fail "--help wrote to stderr: $(cat "$WORK/err")"
grep -q '^Usage: ordnivan' "$WORK/out" || fail "--help printed no usage line: $(head -n 3 "$WORK/out")"
mapfile -t switches < <(grep -oE '^  -{1,2}[a-z]+' "$WORK/out" | tr -d ' ')
[ "${#switches[@]}" -ge 6 ] || fail "--help lists only ${#switches[@]} switches: $(cat "$WORK/out")"
sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$MANUAL" >"$WORK/manual.txt"
for s in "${switches[@]}"; do
    [ "$(grep -cE "^  $s( |$)" "$WORK/out")" -eq 1 ] || fail "--help has not exactly one line for $s"
    grep -qE "^\.B[IR]* .*$s( |\"|,|$)" "$WORK/manual.txt" || fail "the manual page does not list $s"
done
for s in help version; do
    run "$WORK/game" -$s
    [ "$status" -eq 0 ] && [ -s "$WORK/out" ] || fail "-$s: status $status"
done
run "$WORK/game" --version
[ "$status" -eq 0 ] || fail "--version without a display: status $status"
version=$(sed -n 's/^project(ordnivan VERSION \([0-9.]*\).*/\1/p' "$(dirname "$MANUAL")/../CMakeLists.txt")
[ "$(cat "$WORK/out")" = "ordnivan $version" ] || fail "--version printed '$(cat "$WORK/out")', not 'ordnivan $version'"

# A free display number: no server has its socket.
free_display=
for n in $(seq 420 520); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { free_display=:$n; break; }
done
[ -n "$free_display" ] || fail "no free display number between 420 and 520"

# Each cause: folder, display, arguments, a word of the cause, a word of the
# remedy.
expect_refusal() {
    local dir=$1 display=$2 args=$3 cause=$4 remedy=$5
    # shellcheck disable=SC2086 # the arguments are words
    DISPLAY_FOR_RUN=$display run "$dir" $args
    # The sound library of a machine without a sound card has its say on
    # stderr first; the game's own words are the rest.
    grep -v '^ALSA lib ' "$WORK/err" >"$WORK/err.own" || true
    mv "$WORK/err.own" "$WORK/err"
    local line="$(cat "$WORK/err")"
    [ "$status" -eq 1 ] || fail "[$args, DISPLAY=$display]: status $status, not 1 (stderr: $line)"
    [ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "[$args, DISPLAY=$display]: not one line: $line"
    grep -q "^ordnivan: " "$WORK/err" || fail "[$args]: the line does not start with the program's name: $line"
    grep -qi -- "$cause" "$WORK/err" || fail "[$args, DISPLAY=$display]: '$line' does not name $cause"
    grep -qi -- "$remedy" "$WORK/err" || fail "[$args, DISPLAY=$display]: '$line' says nothing of $remedy"
}
expect_refusal "$WORK/game" "" "-window" "DISPLAY is not set" "desktop"
expect_refusal "$WORK/game" "$free_display" "-window" "cannot open the display $free_display" "check DISPLAY"
expect_refusal "$WORK/game" "" "-scale 0" "-scale" "for instance -scale 2"
expect_refusal "$WORK/game" "" "-window -scale" "-scale" "for instance"
expect_refusal "$WORK/game" "" "-scale two" "not 'two'" "for instance"
expect_refusal "$WORK/game" "" "-play person" "2 to 5 seats" "for instance -play"
expect_refusal "$WORK/game" "" "-play person,robot" "'robot'" "for instance -play"
expect_refusal "$WORK/game" "" "-play" "no seats" "for instance -play"

# The causes that need a display: the datafiles (missing, damaged, not this
# game's) and a game with no weapon at all.
start_xvfb
mkdir -p "$WORK/empty" "$WORK/bad" "$WORK/foreign" "$WORK/unarmed/weapons"
ln -s "$STAGE/loading.dat" "$WORK/bad/"
head -c 3000 "$STAGE/graphics.dat" >"$WORK/bad/graphics.dat"
ln -s "$STAGE/graphics.dat" "$WORK/foreign/loading.dat"
expect_refusal "$WORK/empty" "$DISPLAY" "-window" "cannot find loading.dat" "launcher"
expect_refusal "$WORK/bad" "$DISPLAY" "-window" "cannot read graphics.dat" "reinstall"
expect_refusal "$WORK/foreign" "$DISPLAY" "-window" "loading.dat is not a datafile of this game" "launcher"
for f in "$STAGE"/*; do [ "$(basename "$f")" = weapons ] || ln -s "$f" "$WORK/unarmed/"; done
expect_refusal "$WORK/unarmed" "$DISPLAY" "-window -scale 1 -play person,person" "no weapon found" "reinstall"
echo "command_line: --help and --version without a display; ${#switches[@]} switches in the help and the manual; every refusal one line with status 1"
