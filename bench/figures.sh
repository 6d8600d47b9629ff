#!/usr/bin/env bash
# Runs the benchmarks that bench/figures.txt lists and prints each figure
# beside the documented one, with the machine's load before and after.
#
#   bench/figures.sh BENCH_PROGRAM [full|short]
#
# full (the default) runs every listed benchmark three times and prints
# Google Benchmark's own report too; short runs only the figures marked
# "short", briefly, and prints only the comparison. Each figure is the
# least processor time of its runs (a busy machine only ever adds to it),
# then divided by the reference's (the first line of figures.txt) from the
# same run: the drift is that ratio over the documented one. A drift of
# DRIFT_LIMIT (default 2) or more, a figure that many times slower against
# the reference, fails, and so does a figure the run did not report; nothing
# compares an absolute time.
set -euo pipefail
BENCH=$1
MODE=${2:-full}
FIGURES=$(dirname "$0")/figures.txt
LIMIT=${DRIFT_LIMIT:-2}

case $MODE in
full) select='$1 ~ /^BM_/ && NF >= 4' ;;
short) select='$1 ~ /^BM_/ && NF >= 4 && $4 == "short"' ;;
*)
    echo "figures: unknown mode $MODE (full or short)" >&2
    exit 2
    ;;
esac
names=$(awk "$select"' { print $1 }' "$FIGURES")
# An exact filter: each name as it is, whatever Google Benchmark appends.
filter="^($(echo "$names" | sed 's/[][\\.^$*+?(){}|]/\\&/g' | paste -sd'|'))(/iterations:[0-9]+)?(/process_time)?$"

out=$(mktemp /tmp/ordnivan-figures.XXXXXX.txt)
trap 'rm -f "$out"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
args=(--benchmark_filter="$filter" --benchmark_out="$out" --benchmark_out_format=console --benchmark_color=false)
if [ "$MODE" = short ]; then
    "$BENCH" "${args[@]}" --benchmark_repetitions=3 --benchmark_min_time=0.05 >/dev/null
else
    "$BENCH" "${args[@]}" --benchmark_repetitions=3 --benchmark_report_aggregates_only=false
fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo "figures against the documented ones ($(date -u '+%Y-%m-%d %H:%M UTC'), load average $load_before before, $load_after after):"
awk -v limit="$LIMIT" -v select_short="$([ "$MODE" = short ] && echo 1 || echo 0)" '
function in_us(v, unit) {
    if (unit == "ns") return v / 1000
    if (unit == "ms") return v * 1000
    if (unit == "s") return v * 1000000
    return v
}
function from_us(v, unit) { return v / in_us(1, unit) }
FNR == NR {
    if ($1 !~ /^BM_/ || NF < 4) next
    if (select_short && $4 != "short") next
    order[++n] = $1
    documented[$1] = in_us($2, $3)
    unit[$1] = $3
    next
}
# The report: NAME TIME UNIT CPU UNIT ITERATIONS COUNTERS...
/^BM_/ && $5 ~ /^(ns|us|ms|s)$/ {
    name = $1
    if (name ~ /_(mean|median|stddev|cv)$/) next
    sub(/\/iterations:[0-9]+/, "", name)
    sub(/\/process_time$/, "", name)
    if (!(name in documented)) next
    t = in_us($4, $5)
    if (!(name in measured) || t < measured[name]) measured[name] = t
}
END {
    ref = order[1]
    if (!(ref in measured)) { print "  the reference " ref " was not measured"; exit 1 }
    printf "  %-34s %12s %12s %10s %10s %7s\n", "benchmark", "documented", "measured", "doc/ref", "now/ref", "drift"
    bad = 0
    for (i = 1; i <= n; i++) {
        name = order[i]
        if (!(name in measured)) {
            printf "  %-34s %9.3g %-2s %12s\n", name, from_us(documented[name], unit[name]), unit[name], "missing"
            bad++
            continue
        }
        doc_ratio = documented[name] / documented[ref]
        now_ratio = measured[name] / measured[ref]
        drift = now_ratio / doc_ratio
        mark = ""
        if (drift >= limit) { mark = "  SLOWER"; bad++ }
        else if (drift <= 1 / limit) mark = "  faster (document it if it stays)"
        else if (drift >= 1.3 || drift <= 1 / 1.3) mark = "  (beyond noise?)"
        printf "  %-34s %9.3g %-2s %9.3g %-2s %10.3g %10.3g %7.2f%s\n", name,
            from_us(documented[name], unit[name]), unit[name],
            from_us(measured[name], unit[name]), unit[name], doc_ratio, now_ratio, drift, mark
    }
    if (bad) printf "  %d figure(s) missing or %gx or more slower than the documented ratio\n", bad, limit
    exit bad ? 1 : 0
}' "$FIGURES" "$out"
