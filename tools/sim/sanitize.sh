#!/usr/bin/env bash
# Builds ordnivan-sim and the game folder with AddressSanitizer and
# UndefinedBehaviorSanitizer in a folder of their own, then plays a long
# battle over the shipped arsenal and checks that every weapon was fired.
#
#   tools/sim/sanitize.sh [BUILD_DIR] [TURNS]
#
# BUILD_DIR defaults to build-sanitize beside the sources; TURNS to 300.
# SEED and PLAYERS may be set in the environment (defaults 9 and 4).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${1:-$source_dir/build-sanitize}
turns=${2:-300}

cmake -S "$source_dir" -B "$build_dir" -DORDNIVAN_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The build-time generators run sanitized too; what they leave allocated at
# their exit is no concern of the battle.
ASAN_OPTIONS=detect_leaks=0 cmake --build "$build_dir" -j2 --target ordnivan-sim resources arsenal stage_data

log="$build_dir/sanitize-sim.log"
status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:halt_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$build_dir/stage/ordnivan-sim" --seed "${SEED:-9}" --players "${PLAYERS:-4}" --turns "$turns" \
  --data "$build_dir/stage" >"$log" 2>&1 || status=$?
tail -n 4 "$log"
if [ "$status" -ne 0 ]; then
  echo "sanitized battle failed with status $status; see $log" >&2
  exit 1
fi
if grep -q "runtime error" "$log"; then
  echo "undefined behaviour reported; see $log" >&2
  exit 1
fi
summary=$(grep -E "^rounds [0-9]+ weapons fired [0-9]+ of [0-9]+$" "$log" || true)
fired=$(echo "$summary" | awk '{print $5}')
total=$(echo "$summary" | awk '{print $7}')
if [ -z "$summary" ] || [ "$fired" != "$total" ]; then
  echo "not every weapon was fired: ${summary:-no summary}" >&2
  exit 1
fi
echo "$turns turns under ASan and UBSan: no error, all $total weapons fired"
