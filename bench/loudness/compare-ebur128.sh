#!/bin/sh
# Times bench-loudness and bench-loudness-ebur128 on the same file as whole
# processes, taking turns, and prints the median wall time of each and their
# ratio (ours / libebur128's) on the last line.
#   compare-ebur128.sh [--all] BUILD-DIR FILE [ROUNDS]   (default 7 rounds)
# With --all both measure integrated loudness, loudness range and true peak
# (our meter also the largest momentary and short-term loudness).
set -e
usage="usage: compare-ebur128.sh [--all] BUILD-DIR FILE [ROUNDS]"
mode=
if [ "${1:-}" = "--all" ]; then
    mode=--all
    shift
fi
dir=${1:?$usage}/bench/loudness
file=${2:?$usage}
rounds=${3:-7}
ours=$dir/bench-loudness
theirs=$dir/bench-loudness-ebur128
[ -x "$theirs" ] || { echo "$theirs was not built (libebur128-dev missing?)" >&2; exit 1; }

# one warm-up run each, so both find the file in the page cache
"$ours" $mode "$file" >/dev/null
"$theirs" $mode "$file" >/dev/null

wall() {
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    echo $((end - start))
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f", m / 1e9 }'
}

a=""
b=""
i=0
while [ "$i" -lt "$rounds" ]; do
    a="$a $(wall "$ours" $mode "$file")"
    b="$b $(wall "$theirs" $mode "$file")"
    i=$((i + 1))
done
oursS=$(echo "$a" | tr ' ' '\n' | grep . | median)
theirsS=$(echo "$b" | tr ' ' '\n' | grep . | median)
echo "bench-loudness: $("$ours" $mode "$file" | tail -n 1)"
echo "bench-loudness-ebur128: $("$theirs" $mode "$file" | tail -n 1)"
echo "ours_s=$oursS ebur128_s=$theirsS ratio=$(awk -v a="$oursS" -v b="$theirsS" 'BEGIN { printf "%.3f", a / b }')"
