#!/bin/sh
# Times bench-loudness and bench-loudness-ebur128 on the same file as whole
# processes, taking turns, and prints the median wall time of each and their
# ratio (ours / libebur128's) on the last line.
#   compare-ebur128.sh BUILD-DIR FILE [ROUNDS]   (default 7 rounds)
set -e
usage="usage: compare-ebur128.sh BUILD-DIR FILE [ROUNDS]"
dir=${1:?$usage}/bench/loudness
file=${2:?$usage}
rounds=${3:-7}
ours=$dir/bench-loudness
theirs=$dir/bench-loudness-ebur128
[ -x "$theirs" ] || { echo "$theirs was not built (libebur128-dev missing?)" >&2; exit 1; }

# one warm-up run each, so both find the file in the page cache
"$ours" "$file" >/dev/null
"$theirs" "$file" >/dev/null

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
    a="$a $(wall "$ours" "$file")"
    b="$b $(wall "$theirs" "$file")"
    i=$((i + 1))
done
oursS=$(echo "$a" | tr ' ' '\n' | grep . | median)
theirsS=$(echo "$b" | tr ' ' '\n' | grep . | median)
echo "bench-loudness: $("$ours" "$file" | tail -n 1)"
echo "bench-loudness-ebur128: $("$theirs" "$file" | tail -n 1)"
echo "ours_s=$oursS ebur128_s=$theirsS ratio=$(awk -v a="$oursS" -v b="$theirsS" 'BEGIN { printf "%.3f", a / b }')"
