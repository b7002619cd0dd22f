#!/bin/sh
# Writes a long stereo 48 kHz 32-bit float WAV for the benchmarks:
# pink noise on the left, a 440 Hz tone on the right.
#   make-test-wav.sh OUTPUT [MINUTES]   (default 60 minutes)
set -e
out=${1:?usage: make-test-wav.sh OUTPUT [MINUTES]}
secs=$(( ${2:-60} * 60 ))
ffmpeg -v error -y \
    -f lavfi -i "anoisesrc=d=$secs:c=pink:r=48000:a=0.25" \
    -f lavfi -i "sine=f=440:d=$secs:r=48000" \
    -filter_complex "[0][1]amerge=inputs=2" -c:a pcm_f32le "$out"
