#!/usr/bin/env bash
# Faults against the real launcher and the real brevanto-server, each in a temporary folder of its
# own (home, runtime folder, store, the launcher's copy and its download folder):
#
#   1. random cuts of the launcher's installer connections by a relay (cut-relay) in between;
#   2. the launcher killed with SIGKILL during the download and started again (kill_during_download.sh);
#   3. a full disk under the launcher's download folder (a small tmpfs, else a loop-mounted
#      ext2 image), then space freed: 3 the download fills it; 3b the same with answers whose
#      head and body come apart, as from servers that write them separately; 3c the download
#      fits but the installer's copy that runs does not. The game's row is read off an Xvfb;
#   4. the server stopped (SIGTERM, then SIGKILL) and started again on the same port mid-download;
#   5. installer processes and the launcher writing the same store at once.
#
# Each fault prints its figures and one summary line, "PASS" or "FAIL"; the script ends with 1 when
# any failed. An installer that finally runs must be byte-identical to the server's and run once.
#
# Usage: bench/faults.sh [BIN_DIR (build/bin)]
# Sizes and counts (environment):
#   FAULTS            which faults to run (default "1 2 3 4 5")
#   FAULTS_CUTS       connection cuts (100)            FAULTS_CUT_MB    its installer (32)
#   FAULTS_KILLS      SIGKILLs (20)                    FAULTS_KILL_MB   its installer (200)
#   FAULTS_DISK_MB    the installer of the full disk (20); FAULTS_DISK_WATCH seconds the row is
#                     watched while the disk is full (12)
#   FAULTS_STOP_MB    the installer of the server stops (60), sent in FAULTS_STOP_SECONDS (12)
#   FAULTS_WRITERS    installer processes writing the store at once (10), each at least
#                     FAULTS_RUNS times (20) and for as long as the launcher installs
#                     FAULTS_LAUNCHER_GAMES games (10)
# BIN_DIR needs brevanto-launcher, brevanto-server, brevanto-send, brevanto-reg,
# brevanto-demo-installer and cut-relay. Runs as root for the mount of fault 3 (it says so
# otherwise).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-build/bin}" && pwd) || exit 2
faults=${FAULTS:-1 2 3 4 5}
cuts=${FAULTS_CUTS:-100}
cut_mb=${FAULTS_CUT_MB:-32}
kills=${FAULTS_KILLS:-20}
kill_mb=${FAULTS_KILL_MB:-200}
disk_mb=${FAULTS_DISK_MB:-20}
disk_watch=${FAULTS_DISK_WATCH:-12}
stop_mb=${FAULTS_STOP_MB:-60}
stop_seconds=${FAULTS_STOP_SECONDS:-12}
writers=${FAULTS_WRITERS:-10}
runs=${FAULTS_RUNS:-20}
launcher_games=${FAULTS_LAUNCHER_GAMES:-10}

# Xvfb, ImageMagick and xdotool read the row; mkfs.ext2 makes the disk when tmpfs is refused.
"$here/../scripts/setup.sh" e2fsprogs >/dev/null || echo "some packages could not be installed" >&2

work=$(mktemp -d)
mounts=() # every mount of ours
# Background processes are ended by their ids, and only those still running as this shell's
# jobs: an id that ended and was waited for may belong to someone else by now.
cleanup() {
    local pid mount
    # The shell's own notes on the jobs it is about to end would only be noise.
    exec 2>/dev/null
    for pid in $(jobs -p); do kill -9 "$pid" || true; done
    wait
    for mount in "${mounts[@]}"; do umount "$mount" 2>/dev/null || umount -l "$mount" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

unset BREVANTO_SERVER_HOST XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME http_proxy HTTP_PROXY no_proxy
export SDL_VIDEODRIVER=dummy

summary=()
failed=0
# report NUMBER TITLE PASS|FAIL|SKIP FIGURES
report() {
    local line
    line=$(printf 'fault %s %-34s %s  %s' "$1" "$2" "$3" "$4")
    echo "$line"
    summary+=("$line")
    [ "$3" = FAIL ] && failed=$((failed + 1))
    return 0
}
note() { echo "  $*"; }
# need TOOL...: true when BIN_DIR has them all, else it says which is missing.
need() {
    local tool
    for tool in "$@"; do
        if [ ! -x "$bin/$tool" ]; then
            missing="no $tool in $bin (cmake --build DIR --target $tool)"
            return 1
        fi
    done
}
# stop PID: SIGTERM to a job of ours and a wait for its end.
stop() { kill -TERM "$1" 2>/dev/null && wait "$1" 2>/dev/null; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
mb() { awk -v b="$1" 'BEGIN { printf "%.1f MB", b / 1048576 }'; }
reg() { "$bin/brevanto-reg" "$@" 2>/dev/null; }

# new_scene NAME: a fresh folder with the launcher's copy, home, runtime folder and store; the
# games folder is named in the launcher key.
new_scene() {
    scene="$work/$1"
    mkdir -p "$scene/home" "$scene/runtime" "$scene/launcher/download" "$scene/games" "$scene/root"
    chmod 700 "$scene/runtime"
    export HOME="$scene/home" XDG_RUNTIME_DIR="$scene/runtime" BREVANTO_REGISTRY="$scene/registry.db"
    cp "$bin/brevanto-launcher" "$scene/launcher/"
    reg add 'HKLM\SOFTWARE\Brevanto Launcher' /v GamesInstallPath /d "$scene/games" /f >/dev/null
    partial="$scene/launcher/download/12/trialinstaller"
    marker="$scene/launcher/download/12/trialinstaller_c"
    log="$scene/launcher/Exception.log"
}

# serve_recording_installer SIZE_MB: game 12 of the scene's server root, whose installer is a
# shell script of about SIZE_MB that records each run and a copy of itself.
serve_recording_installer() {
    local game="$scene/root/games/12"
    mkdir -p "$game"
    cat >"$game/setup.sh" <<EOF
#!/bin/sh
echo run >> "$scene/installer-runs"
cp "\$0" "$scene/installer-copy"
exit 0
EOF
    # Base64 lines of 76 characters behind "# " come to about SIZE_MB in all.
    head -c $(($1 * 1048576 / 4 * 3 / 79 * 76)) /dev/urandom | base64 -w 76 | sed 's/^/# /' >>"$game/setup.sh"
    printf 'x' >"$game/asset"
    printf 'id=12\nname=Game 12\nversion=1.0.0.0\nthumbimg=asset\nfeatureimg=asset\nbannerimg=asset\nbriefdesc=asset\ntrialinstaller=setup.sh\n' \
        >"$game/game.ini"
    served="$game/setup.sh"
    served_size=$(size_of "$served")
    served_sum=$(sha256sum <"$served" | cut -d' ' -f1)
}

# start_server LOG [RATE] [PORT]: brevanto-server on the scene's root; sets server_pid and port.
start_server() {
    local port_file="$scene/port.$RANDOM"
    local args=(--root "$scene/root" --listen "127.0.0.1:${3:-0}" --port-file "$port_file" --log "$1"
        --idle-timeout 2000)
    [ -n "${2:-}" ] && [ "$2" != 0 ] && args+=(--rate "$2")
    "$bin/brevanto-server" "${args[@]}" >/dev/null 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.05; done
    [ -s "$port_file" ] || return 1
    port=$(cat "$port_file")
}

# The server here speaks plain HTTP.
connect_to() { export BREVANTO_CONNECT_TO="www.brevanto.games:80:127.0.0.1:$1" BREVANTO_PLAIN_HTTP=1; }

# start_launcher [ARGS]: sets launcher_pid once the launcher answers messages.
start_launcher() {
    "$scene/launcher/brevanto-launcher" "$@" >"$scene/launcher.out" 2>&1 &
    launcher_pid=$!
    for _ in $(seq 200); do "$bin/brevanto-send" WM_NULL 0 >/dev/null 2>&1 && return 0; sleep 0.05; done
    return 1
}

# close_launcher: WM_CLOSE, then up to 20 s for the end; sets launcher_exit (killed: "hung").
close_launcher() {
    "$bin/brevanto-send" WM_CLOSE 0 >/dev/null 2>&1 || true
    for _ in $(seq 200); do kill -0 "$launcher_pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$launcher_pid" 2>/dev/null; then
        kill -9 "$launcher_pid" 2>/dev/null
        wait "$launcher_pid" 2>/dev/null
        launcher_exit=hung
    else
        wait "$launcher_pid" 2>/dev/null
        launcher_exit=$?
    fi
}

# wait_for SECONDS COMMAND...: true once COMMAND is, false after SECONDS.
wait_for() {
    local deadline=$(($(date +%s) + $1))
    shift
    while [ "$(date +%s)" -lt "$deadline" ]; do
        "$@" && return 0
        sleep 0.1
    done
    "$@"
}
file_exists() { [ -e "$1" ]; }
file_at_least() { [ "$(size_of "$1")" -ge "$2" ]; }
log_has() { [ -f "$log" ] && tr -d '\r' <"$log" | grep -q -- "$1"; }
disk_is_full() { log_has "cannot write" || log_has "cannot copy the installer"; }
log_count() { if [ -f "$log" ]; then tr -d '\r' <"$log" | grep -c -- "$1"; else echo 0; fi; }

# check_installation: the installer that ran against the served one, its runs, "installed".
check_installation() {
    copy_sum=$(sha256sum <"$scene/installer-copy" 2>/dev/null | cut -d' ' -f1)
    installer_runs=0
    [ -f "$scene/installer-runs" ] && installer_runs=$(wc -l <"$scene/installer-runs")
    installed=$(reg query 'HKLM\SOFTWARE\Brevanto Launcher\12' /v installed | awk '/installed/ {print $3}')
    identical=no
    [ -n "$copy_sum" ] && [ "$copy_sum" = "$served_sum" ] && identical=yes
    note "installer that ran: $([ $identical = yes ] && echo "identical to the server's (sha256 ${served_sum:0:16}...)" ||
        echo "DIFFERENT or missing (${copy_sum:-none})"); runs: $installer_runs; installed: ${installed:-missing}"
    [ $identical = yes ] && [ "$installer_runs" -eq 1 ] && [ "$installed" = 01 ]
}

# Requests for the installer that began without a partial file (the first one only, unless the
# download had to start again from byte 0).
fresh_starts() { cat "$@" 2>/dev/null | grep -c 'action=trialinstaller&resume=0' || true; }

# --- 1. Connection cuts ------------------------------------------------------------------------
fault_cuts() {
    need brevanto-launcher brevanto-server brevanto-send brevanto-reg cut-relay ||
        { report 1 "$cuts connection cuts" FAIL "$missing"; return; }
    new_scene cuts
    serve_recording_installer "$cut_mb"
    start_server "$scene/server.log" || { report 1 "$cuts connection cuts" FAIL "server did not start"; return; }
    # Cuts fall within the first two thirds of the body in all, so every one of them hits it.
    local span=$((served_size * 2 / 3 / cuts))
    "$bin/cut-relay" --to "$port" --match "/games/12/setup.sh" --cuts "$cuts" --span "$span" \
        --seed "$RANDOM" --port-file "$scene/relay.port" >"$scene/relay.out" 2>&1 &
    local relay_pid=$!
    wait_for 5 file_exists "$scene/relay.port"
    connect_to "$(cat "$scene/relay.port")"
    local start
    start=$(now)
    start_launcher ID:12 || note "the launcher did not answer messages"
    local done=no
    wait_for 180 file_exists "$marker" && done=yes
    local seconds
    seconds=$(since "$start")
    close_launcher
    stop "$relay_pid"
    stop "$server_pid"
    local made resets requests restarts
    made=$(grep -c '^cut ' "$scene/relay.out" || true)
    resets=$(grep -c '(reset)' "$scene/relay.out" || true)
    requests=$(grep -c 'GET /games/12/setup.sh' "$scene/server.log" || true)
    restarts=$(fresh_starts "$scene/server.log")
    note "installer $(mb "$served_size"), cut after 1 to $span body bytes; cuts made: $made of $cuts" \
        "($resets resets, $((made - resets)) closes); installer requests at the server: $requests"
    note "download and installation: $seconds s (installed: $done); requests from byte 0: $restarts;" \
        "launcher exit: $launcher_exit"
    local status=FAIL
    check_installation && [ "$made" -eq "$cuts" ] && [ "$restarts" -eq 1 ] && [ "$launcher_exit" = 0 ] && status=PASS
    report 1 "$cuts connection cuts" $status "cuts $made/$cuts, $requests requests, $seconds s, identical $identical, runs $installer_runs, installed ${installed:-missing}"
}

# --- 2. SIGKILLs --------------------------------------------------------------------------------
fault_kills() {
    local out status=FAIL
    need brevanto-launcher brevanto-server brevanto-send brevanto-reg ||
        { report 2 "$kills SIGKILLs mid-download" FAIL "$missing"; return; }
    out=$("$here/kill_during_download.sh" "$bin" "$kill_mb" "$kills" 2>&1) && status=PASS
    echo "$out" | sed 's/^/  /'
    local runs_line identical_line
    runs_line=$(echo "$out" | sed -n 's/^installer runs: \([0-9]*\).*installed value: \([0-9a-z]*\).*/runs \1, installed \2/p')
    identical_line=$(echo "$out" | grep -q 'identical to the server' && echo "identical yes" || echo "identical no")
    report 2 "$kills SIGKILLs mid-download" $status "$(echo "$out" | sed -n 's/^kills inside the download: \(.*\)/kills inside \1/p'), $identical_line, $runs_line"
}

# --- 3. A full disk -----------------------------------------------------------------------------
# mount_small_disk FOLDER BYTES: a tmpfs of BYTES on FOLDER, else a loop-mounted ext2 image;
# sets disk_kind.
mount_small_disk() {
    local error
    if error=$(mount -t tmpfs -o "size=$2" tmpfs "$1" 2>&1); then
        disk_kind=tmpfs
        mounts+=("$1")
        return 0
    fi
    note "tmpfs refused: $error"
    local image="$work/disk.$RANDOM.img"
    if truncate -s "$2" "$image" && mkfs.ext2 -q -F "$image" >/dev/null 2>&1 &&
        error=$(mount -o loop "$image" "$1" 2>&1); then
        disk_kind="ext2 image"
        mounts+=("$1")
        return 0
    fi
    note "loop-mounted ext2 refused: $error"
    return 1
}

# Red pixels (the row's error text, colour 0x0101FF) in the first row of the games list: the
# window is taken whole, then the row cut out of it.
row_error_pixels() {
    local geometry X=265 Y=210
    geometry=$(xdotool search --name '^Brevanto Games$' getwindowgeometry --shell 2>/dev/null | grep -E '^(X|Y)=')
    [ -n "$geometry" ] && eval "$geometry"
    import -window root -crop "750x604+$X+$Y" +repage "$scene/window.png" 2>/dev/null &&
        convert "$scene/window.png" -crop 670x88+21+112 +repage txt:- | grep -ci '#FF0101' || true
}

# fault_disk_full NUMBER TITLE HEAD_PAUSE_MS ROOM: ROOM is the free space in halves of the
# installer (1: the download fills the disk; 3: the download fits, its copy that runs does not).
fault_disk_full() {
    local number=$1 title=$2 head_pause=$3 room=$4
    need brevanto-launcher brevanto-server brevanto-send brevanto-reg || { report "$number" "$title" FAIL "$missing"; return; }
    [ "$head_pause" = 0 ] || need cut-relay || { report "$number" "$title" FAIL "$missing"; return; }
    new_scene "disk$number"
    serve_recording_installer "$disk_mb"
    local download="$scene/launcher/download"
    # Room for the installer and its copy that runs; a filler leaves ROOM halves of it free.
    if [ "$(id -u)" -ne 0 ] || ! mount_small_disk "$download" $((served_size * 2 + 8 * 1048576)); then
        report "$number" "$title" SKIP "no small disk could be mounted (needs root; see above)"
        return
    fi
    local free
    free=$(df -B1 --output=avail "$download" | tail -n 1)
    head -c $((free - served_size * room / 2)) /dev/zero >"$download/filler" 2>/dev/null
    free=$(df -B1 --output=avail "$download" | tail -n 1)
    note "$disk_kind of $(mb $((served_size * 2 + 8 * 1048576))) on the download folder, $(mb "$free") free;" \
        "installer $(mb "$served_size")"

    start_server "$scene/server.log" || { report "$number" "$title" FAIL "server did not start"; return; }
    local relay_pid=
    if [ "$head_pause" -gt 0 ]; then
        "$bin/cut-relay" --to "$port" --match none --cuts 0 --span 1 --head-pause "$head_pause" \
            --port-file "$scene/relay.port" >"$scene/relay.out" 2>&1 &
        relay_pid=$!
        wait_for 5 file_exists "$scene/relay.port"
        connect_to "$(cat "$scene/relay.port")"
    else
        connect_to "$port"
    fi

    # The row is read off an X server of our own when there is one.
    local screen=no xvfb_pid=
    if command -v Xvfb >/dev/null && command -v import >/dev/null && command -v xdotool >/dev/null; then
        . "$here/../scripts/lib/xvfb.sh"
        if start_xvfb "$scene"; then
            screen=yes
            unset SDL_VIDEODRIVER
        fi
    fi
    start_launcher ID:12 || note "the launcher did not answer messages"
    export SDL_VIDEODRIVER=dummy
    # The file the full disk stops: the partial download, or the whole installer whose copy
    # that runs finds no room.
    local watched=$partial what="partial file"
    [ "$room" -gt 2 ] && watched="$scene/launcher/download/12/trialinstaller_s" what="whole installer"
    local full=no
    wait_for 60 disk_is_full && full=yes
    local full_at
    full_at=$(size_of "$watched")
    # The worker shows an attempt's error after its pause before the next attempt (5 s).
    sleep 6

    # The disk is full: watch the row, the file and the launcher for a while.
    local samples=0 shown=0 shrunk=no alive=yes size last=$full_at pixels
    local end=$(($(date +%s) + disk_watch))
    while [ "$(date +%s)" -lt "$end" ]; do
        sleep 0.3
        samples=$((samples + 1))
        if [ $screen = yes ]; then
            pixels=$(row_error_pixels)
            [ "$pixels" -gt 20 ] && shown=$((shown + 1))
        fi
        size=$(size_of "$watched")
        [ "$size" -lt "$last" ] && shrunk=yes
        last=$size
        kill -0 "$launcher_pid" 2>/dev/null || alive=no
    done
    local requests
    requests=$(grep -c 'GET /games/12/setup.sh' "$scene/server.log" || true)
    note "disk full: $full, with the $what at $(mb "$full_at"); after $disk_watch s more: $requests installer" \
        "requests in all, the $what at $(mb "$last") (shrank: $shrunk), launcher alive: $alive"
    local row="not read (no X server)"
    [ $screen = yes ] && row="error text in the row in $shown of $samples looks"

    # Space again: the filler goes; the worker's next attempt resumes the partial file, or the
    # whole installer runs without a new download.
    local missing_bytes start
    missing_bytes=$((served_size - $(size_of "$partial")))
    rm -f "$download/filler"
    start=$(now)
    local done=no
    wait_for 60 file_exists "$marker" && done=yes
    local seconds
    seconds=$(since "$start")
    local requests_after resumed_bytes
    requests_after=$(($(grep -c 'GET /games/12/setup.sh' "$scene/server.log" || true) - requests))
    resumed_bytes=$(grep 'GET /games/12/setup.sh' "$scene/server.log" | tail -n 1 | awk '{print $(NF)}')
    kill -0 "$launcher_pid" 2>/dev/null || alive=no
    close_launcher
    local restarts
    restarts=$(fresh_starts "$scene/server.log")
    local after="the next request fetched $resumed_bytes bytes for $missing_bytes missing"
    [ "$room" -gt 2 ] && after="installer requests since: $requests_after"
    note "$row; space freed: installed $seconds s later ($done); $after; requests from byte 0:" \
        "$restarts; launcher exit: $launcher_exit"
    local status=FAIL shown_ok=yes
    [ $screen = yes ] && [ $((shown * 10)) -lt $((samples * 8)) ] && shown_ok=no
    local new_download=no
    [ "$room" -gt 2 ] && [ "$requests_after" -ne 0 ] && new_download=yes
    check_installation && [ $full = yes ] && [ $shown_ok = yes ] && [ $alive = yes ] && [ $shrunk = no ] &&
        [ "$restarts" -eq 1 ] && [ $new_download = no ] && [ "$launcher_exit" = 0 ] && status=PASS
    report "$number" "$title" $status "$row, alive $alive, then $seconds s to installed, identical $identical, runs $installer_runs, installed ${installed:-missing}"
    [ -n "$relay_pid" ] && stop "$relay_pid"
    [ -n "$xvfb_pid" ] && stop "$xvfb_pid"
    stop "$server_pid"
    umount "$download" 2>/dev/null
}

# --- 4. The server stopped and started again ----------------------------------------------------
fault_server_stop() {
    need brevanto-launcher brevanto-server brevanto-send brevanto-reg ||
        { report 4 "server stopped and restarted" FAIL "$missing"; return; }
    new_scene stop
    serve_recording_installer "$stop_mb"
    local rate=$((served_size / stop_seconds))
    start_server "$scene/server.1.log" "$rate" || { report 4 "server stopped and restarted" FAIL "server did not start"; return; }
    local server_port=$port
    connect_to "$server_port"
    local start
    start=$(now)
    start_launcher ID:12 || note "the launcher did not answer messages"
    local ok=yes n signal at percent stopped_in restarted_in back_in
    for n in 1 2; do
        signal=$([ $n = 1 ] && echo TERM || echo KILL)
        percent=$([ $n = 1 ] && echo 25 || echo 60)
        wait_for 60 file_at_least "$partial" $((served_size * percent / 100)) || ok=no
        at=$(size_of "$partial")
        local t
        t=$(now)
        {
            kill -"$signal" "$server_pid"
            wait_for 10 eval "! kill -0 $server_pid" || { ok=no; kill -9 "$server_pid"; }
            wait "$server_pid"
        } 2>/dev/null
        stopped_in=$(since "$t")
        sleep 2
        t=$(now)
        start_server "$scene/server.$((n + 1)).log" "$rate" "$server_port" || ok=no
        restarted_in=$(since "$t")
        t=$(now)
        local grown=$(($(size_of "$partial") + 1))
        wait_for 30 file_at_least "$partial" "$grown" || ok=no
        back_in=$(since "$t")
        note "SIG$signal at $(mb "$at") ($percent %): server gone in $stopped_in s, started again on port" \
            "$server_port in $restarted_in s, the download went on $back_in s later"
    done
    local done=no
    wait_for 90 file_exists "$marker" && done=yes
    local seconds
    seconds=$(since "$start")
    close_launcher
    stop "$server_pid"
    local restarts
    restarts=$(fresh_starts "$scene"/server.*.log)
    note "installer $(mb "$served_size") at $(mb "$rate")/s: installed after $seconds s ($done); requests from" \
        "byte 0: $restarts; launcher exit: $launcher_exit"
    local status=FAIL
    check_installation && [ $ok = yes ] && [ "$restarts" -eq 1 ] && [ "$launcher_exit" = 0 ] && status=PASS
    report 4 "server stopped and restarted" $status "SIGTERM and SIGKILL, resumed both times: $ok, $seconds s, identical $identical, runs $installer_runs, installed ${installed:-missing}"
}

# --- 5. Installers and the launcher writing one store -------------------------------------------
# make_demo_installer OUT ID VERSION: the demo installer carrying a game with no files of its
# own (it still writes its uninstaller and the game's three values).
make_demo_installer() {
    local program="$bin/brevanto-demo-installer" size i
    size=$(size_of "$program")
    {
        cat "$program"
        printf 'folder=game-%s\nid=%s\nlaunch=game\nname=Game %s\nversion=%s\n' "$2" "$2" "$2" "$3"
        printf '\0BRVDEMO1'
        for i in 0 1 2 3 4 5 6 7; do printf "\\x$(printf %02x $(((size >> (8 * i)) & 255)))"; done
    } >"$1"
    chmod +x "$1"
}

# writer W: installs its own games 3WW0001, 3WW0002, ... (version W.R.0.0) one after the other,
# at least $runs of them and until the launcher has installed its games.
writer() {
    local w=$1 r=0 id folder="$scene/writer$1"
    mkdir -p "$folder"
    while [ $r -lt "$runs" ] || [ ! -e "$scene/launcher-done" ]; do
        r=$((r + 1))
        id=$(printf '3%02d%04d' "$w" "$r")
        make_demo_installer "$folder/setup" "$id" "$w.$r.0.0"
        "$folder/setup" /S "/D=$folder/games" >>"$folder/errors" 2>&1 || echo "$id" >>"$folder/failed"
        rm -rf "$folder/games"
        echo "$id $w.$r.0.0" >>"$folder/written"
        [ $r -ge 2000 ] && break
    done
}

fault_store() {
    need brevanto-launcher brevanto-server brevanto-send brevanto-reg brevanto-demo-installer ||
        { report 5 "store written at once" FAIL "$missing"; return; }
    new_scene store
    local i id
    for i in $(seq "$launcher_games"); do
        id=$((200 + i))
        mkdir -p "$scene/root/games/$id"
        make_demo_installer "$scene/root/games/$id/setup.bin" "$id" "9.$i.0.0"
        printf 'x' >"$scene/root/games/$id/asset"
        printf 'id=%s\nname=Game %s\nversion=9.%s.0.0\nthumbimg=asset\nfeatureimg=asset\nbannerimg=asset\nbriefdesc=asset\ntrialinstaller=setup.bin\n' \
            "$id" "$id" "$i" >"$scene/root/games/$id/game.ini"
    done
    start_server "$scene/server.log" || { report 5 "store written at once" FAIL "server did not start"; return; }
    connect_to "$port"
    start_launcher || note "the launcher did not answer messages"
    local start writer_pids=() w
    start=$(now)
    for w in $(seq "$writers"); do
        writer "$w" &
        writer_pids+=("$!")
    done
    # The launcher is asked for its games while the installers write.
    for i in $(seq "$launcher_games"); do "$bin/brevanto-send" 0x4C8 $((200 + i)) >/dev/null 2>&1; done
    local all_in=no
    all_in_place() {
        local j
        for j in $(seq "$launcher_games"); do [ -e "$scene/launcher/download/$((200 + j))/trialinstaller_c" ] || return 1; done
    }
    wait_for 120 all_in_place && all_in=yes
    local launcher_seconds
    launcher_seconds=$(since "$start")
    touch "$scene/launcher-done"
    for w in "${writer_pids[@]}"; do wait "$w"; done
    local seconds
    seconds=$(since "$start")
    close_launcher
    stop "$server_pid"

    # Every value each writer wrote, and the launcher's, must be in the store.
    reg query 'HKLM\SOFTWARE\Brevanto Launcher' /s | tr -d '\r' >"$scene/store.txt"
    local expected=0 lost=0 failed_runs=0 key version folder
    cat "$scene"/writer*/written >"$scene/written"
    failed_runs=$(cat "$scene"/writer*/failed 2>/dev/null | wc -l)
    while read -r id version; do
        expected=$((expected + 3))
        key=$(awk -v k="HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Brevanto Launcher\\\\$id" '
            $0 == k { on = 1; next } /^HKEY/ { on = 0 } on' "$scene/store.txt")
        grep -qx "    version    REG_SZ    $version" <<<"$key" || lost=$((lost + 1))
        grep -qx "    LaunchFile    REG_SZ    game" <<<"$key" || lost=$((lost + 1))
        folder=$(printf '%s/writer%d/games/game-%s' "$scene" "$((10#${id:1:2}))" "$id")
        grep -qx "    (Default)    REG_SZ    $folder" <<<"$key" || lost=$((lost + 1))
    done <"$scene/written"
    local launcher_expected=0 launcher_lost=0 order
    order=$(awk '$1 == "Order" { sub(/^ *Order    REG_SZ    /, ""); print }' "$scene/store.txt")
    for i in $(seq "$launcher_games"); do
        id=$((200 + i))
        key=$(awk -v k="HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\Brevanto Launcher\\\\$id" '
            $0 == k { on = 1; next } /^HKEY/ { on = 0 } on' "$scene/store.txt")
        launcher_expected=$((launcher_expected + 6))
        grep -qx "    installed    REG_BINARY    01" <<<"$key" || launcher_lost=$((launcher_lost + 1))
        grep -qx "    loading    REG_BINARY    00" <<<"$key" || launcher_lost=$((launcher_lost + 1))
        grep -q "^    ContentLen    REG_" <<<"$key" || launcher_lost=$((launcher_lost + 1))
        grep -qx "    version    REG_SZ    9.$i.0.0" <<<"$key" || launcher_lost=$((launcher_lost + 1))
        grep -qx "    (Default)    REG_SZ    $scene/games/game-$id" <<<"$key" || launcher_lost=$((launcher_lost + 1))
        [[ " $order" == *" $id "* ]] || launcher_lost=$((launcher_lost + 1))
    done
    local installs
    installs=$(log_count "Exit code:0")
    note "$writers installer processes at once: $(wc -l <"$scene/written") runs in $seconds s" \
        "($failed_runs failed), $expected values written, $lost missing"
    note "the launcher meanwhile: $launcher_games games installed in $launcher_seconds s ($all_in)," \
        "$installs installer runs, $launcher_expected values, $launcher_lost missing; launcher exit: $launcher_exit"
    local status=FAIL
    [ $lost -eq 0 ] && [ "$failed_runs" -eq 0 ] && [ $launcher_lost -eq 0 ] && [ $all_in = yes ] &&
        [ "$installs" -eq "$launcher_games" ] && [ "$launcher_exit" = 0 ] && status=PASS
    report 5 "store written at once" $status "$(wc -l <"$scene/written") installer runs, $((expected + launcher_expected)) values, $((lost + launcher_lost)) lost, $failed_runs failed runs, $seconds s"
}

started=$(now)
for fault in $faults; do
    echo "fault $fault:"
    case $fault in
    1) fault_cuts ;;
    2) fault_kills ;;
    3)
        fault_disk_full 3 "full disk" 0 1
        fault_disk_full 3b "full disk, head apart from body" 20 1
        fault_disk_full 3c "full disk at the installer's copy" 0 3
        ;;
    4) fault_server_stop ;;
    5) fault_store ;;
    *) echo "  no fault $fault" ;;
    esac
done
echo
echo "summary ($(since "$started") s):"
printf '%s\n' "${summary[@]}"
[ "$failed" -eq 0 ]
