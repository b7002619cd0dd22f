#!/usr/bin/env bash
# Takes the pictures in docs/ from the real program on a virtual screen
# (Xvfb), signed in to the development service: the log-in dialog, the main
# window, the add-file dialog, the queue with a finished file, the
# loudness normalizer after measuring two files, the first-run folder wizard
# and the setup dialog's watched folders. Demo WAVs go through the window as
# a user would add them; menus and dialogs are worked the same way, the
# clicks and keys played by xdotool; files are dropped from tools/dragsource,
# a stand-in for a file manager. Needs only what scripts/packages.txt
# installs (xvfb, ffmpeg, xdotool).
#
# Usage: scripts/screenshots.sh   (BRIVASTO_BUILD_DIR as for the other scripts)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build_dir=${BRIVASTO_BUILD_DIR:-$root/build}
client=$build_dir/brivasto-desktop
service=$build_dir/tools/devservice/brivasto-devservice
dragsource=$build_dir/tools/dragsource/brivasto-dragsource
if [ ! -x "$client" ] || [ ! -x "$service" ] || [ ! -x "$dragsource" ]; then
    BRIVASTO_BUILD_DIR=$build_dir bash scripts/setup.sh
fi

work=$(mktemp -d /tmp/brivasto-demo.XXXXXX)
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

# The client in $work, its log in $work/client.log; its pid in client_pid.
start_client() {
    (cd "$work" && XDG_CONFIG_HOME="$work/config" TMPDIR="$work/tmp" \
        QT_LOGGING_RULES="brivasto.*.debug=true" \
        DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus \
        exec "$client") > "$work/client.log" 2>&1 &
    client_pid=$!
    pids+=("$client_pid")
}

stop_client() {
    kill -TERM "$client_pid"
    wait "$client_pid" || true
}

# Waits up to 30 s for a line of the client's log holding $1.
wait_for_log() {
    for _ in $(seq 1 300); do grep -q "$1" "$work/client.log" && return 0; sleep 0.1; done
    echo "No '$1' from the client; see $work/client.log" >&2
    cat "$work/client.log" >&2
    exit 1
}

# Waits up to 10 s for a window titled exactly $1; its id in window_id.
find_window() {
    window_id=
    for _ in $(seq 1 100); do
        window_id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$window_id" ] && break
        sleep 0.1
    done
    [ -n "$window_id" ] || { echo "No window '$1'" >&2; exit 1; }
}

# Waits for a window titled exactly $1 and gives it the focus (there is no
# window manager to do that).
focus_window() {
    find_window "$1"
    xdotool windowfocus --sync "$window_id"
}

# Grabs the screen into $1 with the black desktop cropped away.
grab() {
    local output=$1 crop
    ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1280x800 -i ":$display" \
        -frames:v 1 "$work/full.png"
    # Bounding box of everything brighter than the black root window.
    crop=$(ffmpeg -hide_banner -i "$work/full.png" -vf format=gray,bbox=min_val=17 -f null - 2>&1 \
        | grep -o 'crop=[0-9:]*' | tail -1)
    ffmpeg -loglevel error -y -i "$work/full.png" -vf "$crop" "$output"
    echo "Wrote $output ($crop)"
}

# Grabs only the window titled exactly $2 into $1.
grab_window() {
    local output=$1 X Y WIDTH HEIGHT
    find_window "$2"
    eval "$(xdotool getwindowgeometry --shell "$window_id")"
    ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -video_size 1280x800 -i ":$display" \
        -frames:v 1 -vf "crop=$WIDTH:$HEIGHT:$X:$Y" "$output"
    echo "Wrote $output (${WIDTH}x$HEIGHT)"
}

# Starts the client, waits for the given log line and grabs the screen.
shoot() {
    start_client
    wait_for_log "$2"
    sleep 2 # the status line refreshes once a second
    grab "$1"
    stop_client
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
# $1: whether the first-run folder wizard is due (no folder watched yet);
# $2: more elements, e.g. a watched folder.
signed_in_settings() {
    cat > "$settings_dir/settings.xml" <<EOF
<?xml version="1.0"?>
<Settings><showFirstTime_AddWatchFolderDialog>${1:-false}</showFirstTime_AddWatchFolderDialog><rememberPassword>true</rememberPassword><wUsername>demo@brivasto.test</wUsername><wPassword>$masked</wPassword>${2:-}</Settings>
EOF
}
signed_in_settings
shoot docs/screenshot-main.png "Preset "

# Third start, signed in as before: a demo file through the window. The
# window sits at the top left of the screen (no window manager), 826 by 504.
# the client rewrote the file at exit; the loudness tool's ceiling as a new
# install has it
signed_in_settings false "<loudnessTruePeakCeiling>-1</loudnessTruePeakCeiling>"
mkdir -p "$work/Music"
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=330:duration=4" -ac 2 "$work/Music/demo-tone.wav"
start_client
wait_for_log "Preset "
sleep 1
xdotool mousemove 55 46 click 1              # "Add file"
focus_window "Browse File..."
xdotool type --delay 5 "$work/Music/demo-tone.wav"
xdotool key Return
focus_window "Add audio file"
sleep 0.5
grab docs/screenshot-addfile.png
xdotool key Return                           # OK: queued with the preset shown
wait_for_log "Audio files ready"
xdotool mousemove 40 306 click 1             # the "Done (1)" tab
sleep 2
grab docs/screenshot-done.png

# Tools -> Loudness normalizer, and two files dropped on it from the
# stand-in file manager: speech (the voice samples of alsa-utils, one after
# another at changing levels) and music-like noise whose level swells and
# falls, with peaks that a -16 LUFS gain pushes past full scale.
voices=(/usr/share/sounds/alsa/Front_Center.wav /usr/share/sounds/alsa/Front_Left.wav
        /usr/share/sounds/alsa/Rear_Right.wav /usr/share/sounds/alsa/Side_Left.wav)
inputs=() parts=""
for i in 0 1 2 3 4 5 6 7; do
    inputs+=(-i "${voices[$((i % 4))]}")
    parts="$parts[$i]volume=$(( (i % 3) * -4 ))dB,apad=pad_dur=0.6[v$i];"
done
ffmpeg -loglevel error -y "${inputs[@]}" -filter_complex \
    "${parts}[v0][v1][v2][v3][v4][v5][v6][v7]concat=n=8:v=0:a=1,volume=-6dB" -ac 1 "$work/Music/interview.wav"
ffmpeg -loglevel error -y -f lavfi -i "anoisesrc=d=40:c=pink:a=0.5" \
    -af "volume='0.05+0.95*pow(abs(sin(PI*t/13)),3)':eval=frame,volume=-4dB" -ac 2 \
    "$work/Music/jingle.wav"
xdotool mousemove 218 10 click 1             # the "Tools" menu
sleep 0.5
xdotool mousemove 280 62 click 1             # "Loudness normalizer"
find_window "Loudness normalization"
xdotool windowsize --sync "$window_id" 900 660
eval "$(xdotool getwindowgeometry --shell "$window_id")"
target_x=$((X + WIDTH / 2)) target_y=$((Y + 120))
"$dragsource" "$work/Music/interview.wav" "$work/Music/jingle.wav" > "$work/dragsource.log" 2>&1 &
pids+=($!)
find_window "Drag source"
eval "$(xdotool getwindowgeometry --shell "$window_id")"
xdotool mousemove $((X + 20)) $((Y + 15)) mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove $((X + 20 + (target_x - X - 20) * step / 10)) $((Y + 15 + (target_y - Y - 15) * step / 10))
    sleep 0.1
done
sleep 0.3
xdotool mouseup 1
wait_for_log "dB RMS"
sleep 2 # the rows refresh once a second
focus_window "Loudness normalization"
eval "$(xdotool getwindowgeometry --shell "$window_id")"
# The second row (the music), so that its curve is drawn.
xdotool mousemove $((X + 80)) $((Y + 85)) click 1
sleep 0.5
grab_window docs/screenshot-loudness.png "Loudness normalization"
# Normalize (-16 LUFS, the -1 dBTP ceiling on): the button at the right end
# of the row above the targets.
xdotool mousemove $((X + WIDTH - 50)) $((Y + HEIGHT - 108)) click 1
for _ in $(seq 1 300); do
    [ -e "$work/Music/jingle -16 LUFS.wav" ] && [ -e "$work/Music/interview -16 LUFS.wav" ] && break
    sleep 0.1
done
sleep 3 # written and measured again, then the row refreshes
grab_window docs/screenshot-loudness-normalized.png "Loudness normalization"
stop_client
ls "$work/Music"

# Fourth start, as a new user: no folder watched yet, so the folder wizard
# greets them once the presets are in.
signed_in_settings true
start_client
wait_for_log "Preset "
focus_window "New watched folder"
sleep 1 # the wizard reads the presets every 100 ms
grab_window docs/screenshot-wizard.png "New watched folder"
xdotool key Escape
stop_client

# Fifth start, one folder watched: File -> Setup, the "Watched Folders" tab.
signed_in_settings false "<ScanPath><path>$work/Music</path><preset>101: Voice: clean</preset><encodeToMP3_bitRate>192</encodeToMP3_bitRate><encodeToMP3>true</encodeToMP3><postProcessing_Arguments>normOp00: -16 LUFS</postProcessing_Arguments><postProcessing_TruePeakCeiling>-1</postProcessing_TruePeakCeiling><preProcessing_Arguments>nredOp00: -stmlength 0.5 -mtslength 2.0</preProcessing_Arguments></ScanPath>"
start_client
wait_for_log "Preset "
sleep 1
xdotool mousemove 20 10 click 1              # the "File" menu
sleep 0.5
xdotool key Down Down Return                 # "Setup"
focus_window "Setup"
xdotool key ctrl+Tab                         # Account -> Watched Folders
sleep 1
grab_window docs/screenshot-setup.png "Setup"
xdotool key Escape
stop_client
