#!/usr/bin/env bash
# Takes docs/screenshot-login.png and docs/screenshot-main.png from the real
# program on a virtual screen (Xvfb), signed in to the development service.
# Needs only what scripts/packages.txt installs (xvfb, ffmpeg).
#
# Usage: scripts/screenshots.sh   (BRIVASTO_BUILD_DIR as for the other scripts)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BRIVASTO_BUILD_DIR:-$root/build}
client=$build_dir/brivasto-desktop
service=$build_dir/tools/devservice/brivasto-devservice
if [ ! -x "$client" ] || [ ! -x "$service" ]; then
    BRIVASTO_BUILD_DIR=$build_dir bash scripts/setup.sh
fi

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp -br > "$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"

"$service" --https-port 0 --write-cert "$work/ca-certificates.pem" \
    --account demo@brivasto.test:brivasto-demo:500 \
    --ports-file "$work/ports.json" --quiet > "$work/service.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/ports.json" ] && break; sleep 0.1; done
port=$(grep -o '"https": *[0-9]*' "$work/ports.json" | grep -o '[0-9]*$')
echo "https://127.0.0.1:$port" > "$work/host.txt"

settings_dir="$work/config/Brivasto desktop"
mkdir -p "$settings_dir" "$work/tmp"

# Starts the client, waits for its window and the given log line, and grabs
# the screen into $1 with the black desktop cropped away.
shoot() {
    local output=$1 wait_for=$2
    local log="$work/client.log"
    (cd "$work" && XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" \
        QT_LOGGING_RULES="brivasto.*.debug=true" \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus \
        exec "$client") > "$log" 2>&1 &
    local pid=$!
    for _ in $(seq 1 300); do grep -q "$wait_for" "$log" && break; sleep 0.1; done
    grep -q "$wait_for" "$log" || { echo "No '$wait_for' from the client; see $log" >&2; cat "$log" >&2; exit 1; }
    sleep 2 # the status line refreshes once a second
    ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1280x800 -i ":$display" \
        -frames:v 1 "$work/full.png"
    local crop
    # Bounding box of everything brighter than the black root window.
    crop=$(ffmpeg -hide_banner -i "$work/full.png" -vf format=gray,bbox=min_val=17 -f null - 2>&1 \
        | grep -o 'crop=[0-9:]*' | tail -1)
    ffmpeg -loglevel error -y -i "$work/full.png" -vf "$crop" "$output"
    kill -TERM "$pid"
    wait "$pid" || true
    echo "Wrote $output ($crop)"
}

mkdir -p docs
# First start: a user name from an earlier session, no password: the log-in
# dialog.
cat > "$settings_dir/settings.xml" <<EOF
<?xml version="1.0"?>
<Settings><wUsername>demo@brivasto.test</wUsername></Settings>
EOF
shoot docs/screenshot-login.png "Main window ready"

# Second start: the password remembered in the form older versions stored
# it in (masked byte by byte), so the window signs in without typing.
masked=
password=brivasto-demo
for ((i = 0; i < ${#password}; i++)); do
    masked+=$(printf '%02x' $(($(printf '%d' "'${password:i:1}") ^ 0x5c)))
done
cat > "$settings_dir/settings.xml" <<EOF
<?xml version="1.0"?>
<Settings><rememberPassword>true</rememberPassword><wUsername>demo@brivasto.test</wUsername><wPassword>$masked</wPassword></Settings>
EOF
shoot docs/screenshot-main.png "Preset "
