#!/usr/bin/env bash
# Takes the pictures in docs/ from the real program on a virtual screen
# (Xvfb) with a window manager (openbox), signed in to the development
# service: the log-in dialog, the main window, the add-file dialog, the
# queue with a finished file, a queue of twenty files on their way, the
# loudness normalizer after measuring two files, the first-run folder wizard
# and its summary, and the setup dialog's watched folders. It works the
# client with the keyboard as a user would (Ctrl+O, Ctrl+, and Ctrl+Q, the
# menus' mnemonics, Tab through the setup dialog), and fails when a window
# the keys should bring does not come. Demo WAVs go through the window as a
# user would add them; files are dropped from tools/dragsource, a stand-in
# for a file manager. Needs only what scripts/packages.txt installs (xvfb,
# openbox, ffmpeg, xdotool).
#
# Usage: scripts/screenshots.sh   (BRIVASTO_BUILD_DIR as for the other scripts)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# The client keeps the demo password in a keyring of its own, as on a
# desktop: without one it would say so in a box over the pictures.
if [ -z "${BRIVASTO_SCREENSHOTS_KEYRING:-}" ]; then
    BRIVASTO_SCREENSHOTS_KEYRING=1 exec bash "$root/scripts/keyring-session.sh" bash "$root/scripts/screenshots.sh" "$@"
fi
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
# A window manager places, decorates and focuses the windows as a desktop
# does; the keys go to the window it gives the focus to.
openbox --sm-disable > "$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    xdotool get_desktop > /dev/null 2>&1 && break # answered by a window manager only
    sleep 0.1
done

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

# Waits for a window titled exactly $1 and makes it the active one, as a
# click on it would.
focus_window() {
    find_window "$1"
    xdotool windowactivate --sync "$window_id" 2>/dev/null || xdotool windowfocus --sync "$window_id"
}

# Waits up to 10 s for the window titled exactly $1 to go.
wait_gone() {
    for _ in $(seq 1 100); do
        xdotool search --onlyvisible --name "^$1\$" > /dev/null 2>&1 || return 0
        sleep 0.1
    done
    echo "The window '$1' stayed" >&2
    exit 1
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

# Grabs only the window titled exactly $2 into $1 (its contents, without
# the window manager's frame).
grab_window() {
    local output=$1
    find_window "$2"
    ffmpeg -loglevel error -y -f x11grab -draw_mouse 0 -window_id "$window_id" -i ":$display" \
        -frames:v 1 "$output"
    echo "Wrote $output"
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
# dialog, which says nothing about a failed log-in before a try.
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

# Drags the files $2... from the stand-in file manager onto the window in
# window_id, at height $1 of it.
drop_files() {
    local X Y WIDTH HEIGHT target_x target_y at=$1
    shift
    eval "$(xdotool getwindowgeometry --shell "$window_id")"
    target_x=$((X + WIDTH / 2)) target_y=$((Y + at))
    "$dragsource" "$@" > "$work/dragsource.log" 2>&1 &
    pids+=($!)
    find_window "Drag source"
    xdotool windowmove --sync "$window_id" 900 560
    eval "$(xdotool getwindowgeometry --shell "$window_id")"
    xdotool mousemove $((X + 20)) $((Y + 15)) mousedown 1
    for step in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove $((X + 20 + (target_x - X - 20) * step / 10)) $((Y + 15 + (target_y - Y - 15) * step / 10))
        sleep 0.1
    done
    sleep 0.3
    xdotool mouseup 1
}

# Third start, signed in as before: a demo file through the window, with
# Ctrl+O ("Add file to queue").
# The client rewrote the file at exit; the loudness tool's ceiling as a
# new install has it.
signed_in_settings false "<loudnessTruePeakCeiling>-1</loudnessTruePeakCeiling>"
mkdir -p "$work/Music"
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=330:duration=4" -ac 2 "$work/Music/demo-tone.wav"
start_client
wait_for_log "Preset "
focus_window "Brivasto desktop.*"
main_id=$window_id
xdotool windowmove --sync "$main_id" 0 0
sleep 1
xdotool key ctrl+o
focus_window "Browse File..."
xdotool type --delay 5 "$work/Music/demo-tone.wav"
xdotool key Return
focus_window "Add audio file"
sleep 0.5
grab docs/screenshot-addfile.png
xdotool key Return                           # OK: queued with the preset shown
wait_for_log "Audio files ready"
# The "Done (1)" tab, below the queue's two thirds of the window, which
# sits at the top left of the screen.
xdotool mousemove 40 318 click 1
sleep 2
grab docs/screenshot-done.png

# Tools -> Loudness normalizer by the menus' mnemonics, and two files
# dropped on it from the stand-in file manager: speech (the voice samples of
# alsa-utils, one after another at changing levels) and music-like noise
# whose level swells and falls, with peaks that a -16 LUFS gain pushes past
# full scale.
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
focus_window "Brivasto desktop.*"
xdotool key alt+t
sleep 0.5
xdotool key l                                # "Loudness normalizer"
find_window "Loudness normalization"
xdotool windowsize --sync "$window_id" 900 660
drop_files 120 "$work/Music/interview.wav" "$work/Music/jingle.wav"
wait_for_log "dB RMS"
sleep 2 # the rows refresh once a second
focus_window "Loudness normalization"
tool_id=$window_id
# The second row (the music), so that its curve is drawn.
xdotool mousemove --window "$tool_id" 80 85 click 1
sleep 0.5
grab_window docs/screenshot-loudness.png "Loudness normalization"
# Normalize (-16 LUFS, the -1 dBTP ceiling on): the button at the right end
# of the row above the targets.
xdotool mousemove --window "$tool_id" 850 550 click 1
for _ in $(seq 1 300); do
    [ -e "$work/Music/jingle -16 LUFS.wav" ] && [ -e "$work/Music/interview -16 LUFS.wav" ] && break
    sleep 0.1
done
sleep 3 # written and measured again, then the row refreshes
grab_window docs/screenshot-loudness-normalized.png "Loudness normalization"
# Ctrl+Q in the main window ends the client, the tool with it.
focus_window "Brivasto desktop.*"
xdotool key ctrl+q
for _ in $(seq 1 100); do kill -0 "$client_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$client_pid" 2>/dev/null; then
    echo "Ctrl+Q did not end the client" >&2
    exit 1
fi
wait "$client_pid" || true
ls "$work/Music"

# Fourth start: twenty files dropped at once in a taller window, the
# service taking its time: the queue's cards with their bars, the batch's
# progress in the status line.
signed_in_settings
mkdir -p "$work/Session"
for n in $(seq 1 20); do
    ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=$((200 + 10 * n)):duration=$((30 + n))" -ac 2 \
        "$work/Session/take-$(printf '%02d' "$n").wav"
done
start_client
wait_for_log "Preset "
focus_window "Brivasto desktop.*"
main_id=$window_id
xdotool windowsize --sync "$main_id" 880 760
xdotool windowmove --sync "$main_id" 0 0
drop_files 200 "$work"/Session/take-*.wav
focus_window "Add file"                      # the new-files dialog: OK with the preset shown
sleep 0.5
xdotool key Return
wait_gone "Add file"
wait_for_log "Downloaded:"
sleep 2
grab_window docs/screenshot-queue.png "Brivasto desktop.*"
stop_client

# Fifth start, as a new user: no folder watched yet, so the folder wizard
# greets them once the presets are in. The folders are typed into the
# pages' path fields; Return goes on, to the summary.
signed_in_settings true
mkdir -p "$work/Music/processed"
start_client
wait_for_log "Preset "
focus_window "New watched folder"
sleep 1 # the wizard reads the presets every 100 ms
grab_window docs/screenshot-wizard.png "New watched folder"
xdotool key Return                           # Next
sleep 0.5
xdotool type --delay 5 "$work/Music"
xdotool key Return
sleep 0.5
xdotool type --delay 5 "$work/Music/processed"
xdotool key Return
sleep 0.5
xdotool key Return                           # the preset offered first
sleep 0.5
grab_window docs/screenshot-wizard-summary.png "New watched folder"
xdotool key Escape
wait_gone "New watched folder"
stop_client

# Sixth start, one folder watched: Ctrl+, opens the setup dialog, Tab walks
# its controls (the focus shows), Ctrl+Tab goes to "Watched Folders"; F1
# shows the About box.
signed_in_settings false "<ScanPath><path>$work/Music</path><preset>101: Voice: clean</preset><encodeToMP3_bitRate>192</encodeToMP3_bitRate><encodeToMP3>true</encodeToMP3><postProcessing_Arguments>normOp00: -16 LUFS</postProcessing_Arguments><postProcessing_TruePeakCeiling>-1</postProcessing_TruePeakCeiling><preProcessing_Arguments>nredOp00: -stmlength 0.5 -mtslength 2.0</preProcessing_Arguments></ScanPath>"
start_client
wait_for_log "Preset "
focus_window "Brivasto desktop.*"
sleep 1
xdotool key ctrl+comma
focus_window "Setup"
for _ in 1 2 3; do xdotool key Tab; sleep 0.2; done
grab_window docs/screenshot-setup-focus.png "Setup"
xdotool key ctrl+Tab                         # Account -> Watched Folders
sleep 1
grab_window docs/screenshot-setup.png "Setup"
xdotool key Escape
wait_gone "Setup"
focus_window "Brivasto desktop.*"
xdotool key F1
find_window "About.*"
xdotool key Escape
stop_client
