# Without its datafiles the game says which one is missing and exits with 1.
source "$(dirname "$0")/lib/display.bash"
start_xvfb

expect_refusal() {
    local dir=$1 name=$2 code
    set +e
    (cd "$dir" && XDG_DATA_HOME="$WORK/data" timeout 30 "$STAGE/ordnivan" -window) >"$WORK/out" 2>"$WORK/err"
    code=$?
    set -e
    [ "$code" -eq 1 ] || fail "exit status $code without $name (stderr: $(cat "$WORK/err"))"
    [ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "expected one line on stderr, got: $(cat "$WORK/err")"
    grep -q "$name" "$WORK/err" || fail "the message does not name $name: $(cat "$WORK/err")"
}

mkdir -p "$WORK/empty"
expect_refusal "$WORK/empty" loading.dat

mkdir -p "$WORK/no-graphics"
ln -s "$STAGE/loading.dat" "$WORK/no-graphics/"
expect_refusal "$WORK/no-graphics" graphics.dat

mkdir -p "$WORK/bad-graphics"
ln -s "$STAGE/loading.dat" "$WORK/bad-graphics/"
head -c 3000 "$STAGE/graphics.dat" >"$WORK/bad-graphics/graphics.dat"
expect_refusal "$WORK/bad-graphics" graphics.dat

printf 'not a datafile at all\n' >"$WORK/bad-graphics/graphics.dat"
expect_refusal "$WORK/bad-graphics" graphics.dat
echo "missing_datafiles: each refusal names its file and exits with 1"
