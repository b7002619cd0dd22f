#!/bin/sh
# Times bench-mp3 and "lame -b160" on the same WAV, one after the other.
#   compare-lame.sh BENCH-MP3 IN.wav OUTDIR
set -e
bench=${1:?usage: compare-lame.sh BENCH-MP3 IN.wav OUTDIR}
in=${2:?usage: compare-lame.sh BENCH-MP3 IN.wav OUTDIR}
out=${3:?usage: compare-lame.sh BENCH-MP3 IN.wav OUTDIR}
mkdir -p "$out"
rm -f "$out/bench.mp3" "$out/lame.mp3"
ours=$("$bench" "$in" "$out/bench.mp3" | tail -n 1)
start=$(date +%s%N)
lame --quiet -b160 "$in" "$out/lame.mp3"
end=$(date +%s%N)
echo "bench-mp3 $ours"
echo "lame seconds=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')"
