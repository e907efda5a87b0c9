#!/usr/bin/env bash
# Screenshots of the launcher for review. Each scene starts the built launcher on an Xvfb of its
# own with a window manager (openbox), a store and asset folders prepared in a temporary folder,
# brings it into the state the scene shows (a server that is absent, rate-limited or fast; clicks
# and pointer moves through the X test extension), and writes the window as a PNG.
#
# The games list:
#   list-0-games, list-3-games, list-8-games, list-installed, list-long-name,
#   list-connecting, list-error, list-download-0, list-download-37, list-download-paused,
#   list-installing
# The whole window:
#   window-no-banner, window-banner, window-game-page, window-tab-hover, window-update,
#   window-minimised (the whole screen), window-restored
#
# Usage: scripts/screens.sh [BIN_DIR (build/bin)] [OUT_DIR (/tmp/screens)] [SCENES (list window)]
# The demo server root is BIN_DIR/../demo-root (the brevanto-demo-root target), or
# BREVANTO_DEMO_ROOT when set.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
out=${2:-/tmp/screens}
scenes=${3:-list window}
root=$(cd "${BREVANTO_DEMO_ROOT:-$bin/../demo-root}" && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
xvfb_pid=
launcher_pid=
server_pid=
wm_pid=
cleanup() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null && wait "$launcher_pid" 2>/dev/null
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/lib/xvfb.sh"
start_xvfb "$work"
unset SDL_VIDEODRIVER XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
# A window manager, so that minimising and restoring happen as on a desktop.
HOME="$work" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
sleep 0.5

# The window is centred on the 1280 x 1024 screen.
win_x=$(((1280 - 750) / 2))
win_y=$(((1024 - 604) / 2))
snap() { # NAME [SETTLE_SECONDS]
    sleep "${2:-0.3}"
    import -window root -crop "750x604+$win_x+$win_y" +repage "$out/$1.png"
    echo "wrote $out/$1.png"
}

# A left click at window coordinates, through the X test extension (libXtst via ctypes); with a
# third argument 0 the pointer only moves there.
click() {
    python3 - "$((win_x + $1))" "$((win_y + $2))" "${3:-1}" <<'EOF'
import ctypes, sys, time
button = int(sys.argv[3]) if len(sys.argv) > 3 else 1
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
dpy = ctypes.c_void_p(x11.XOpenDisplay(None))
xtst.XTestFakeMotionEvent(dpy, -1, int(sys.argv[1]), int(sys.argv[2]), 0)
x11.XFlush(dpy)
time.sleep(0.3)
for down in (1, 0):
    if button:
        xtst.XTestFakeButtonEvent(dpy, 1, down, 0)
    x11.XFlush(dpy)
    time.sleep(0.1)
x11.XCloseDisplay(dpy)
EOF
}

scene=
# A fresh folder for a scene: home, runtime folder, store, the launcher copy and its download
# folder; the games folder is named in the launcher key.
new_scene() {
    scene="$work/$1"
    mkdir -p "$scene/home" "$scene/runtime" "$scene/download" "$scene/games"
    chmod 700 "$scene/runtime"
    export HOME="$scene/home" XDG_RUNTIME_DIR="$scene/runtime" BREVANTO_REGISTRY="$scene/registry.db"
    # No server unless a scene starts one: every connection goes to a closed port.
    export BREVANTO_CONNECT_TO="www.brevanto.games:80:127.0.0.1:1" BREVANTO_PLAIN_HTTP=1
    cp "$bin/brevanto-launcher" "$scene/"
    reg add 'HKLM\SOFTWARE\Brevanto Launcher' /v GamesInstallPath /d "$scene/games" /f
}
reg() { "$bin/brevanto-reg" "$@" >/dev/null; }

# add_game ID NAME PICTURE_ID STATE: the game's asset files (the demo game PICTURE_ID's pictures,
# a briefing with NAME) and its key; STATE is "loading" or "installed".
order=
add_game() {
    local id=$1 name=$2 pic=$3 state=$4
    local assets="$scene/download/$id" key="HKLM\\SOFTWARE\\Brevanto Launcher\\$id"
    mkdir -p "$assets"
    cp "$root/games/$pic/thumb.png" "$assets/thumbimg_s"
    cp "$root/games/$pic/feature.png" "$assets/featureimg_s"
    cp "$root/games/$pic/banner.png" "$assets/bannerimg_s"
    printf '%s&&A demo game for the list screens.' "$name" >"$assets/briefdesc_s"
    if [ "$state" = installed ]; then
        mkdir -p "$scene/games/$id"
        printf '#!/bin/sh\n' >"$scene/games/$id/game"
        chmod +x "$scene/games/$id/game"
        reg add "$key" /ve /d "$scene/games/$id" /f
        reg add "$key" /v LaunchFile /d game /f
        reg add "$key" /v installed /t REG_BINARY /d 01 /f
        touch "$assets/trialinstaller_c"
    else
        reg add "$key" /v installed /t REG_BINARY /d 00 /f
        reg add "$key" /v loading /t REG_BINARY /d 01 /f
    fi
    order="$order$id "
    reg add 'HKLM\SOFTWARE\Brevanto Launcher' /v Order /d "$order" /f
}

start_server() { # [RATE]
    local port_file="$scene/port"
    # A scene that starts a second server must not read the first one's port.
    rm -f "$port_file"
    local args=(--root "$root" --listen 127.0.0.1:0 --port-file "$port_file" --log "$scene/server.log")
    [ -n "${1:-}" ] && args+=(--rate "$1")
    "$bin/brevanto-server" "${args[@]}" >/dev/null 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do [ -s "$port_file" ] && break; sleep 0.05; done
    [ -s "$port_file" ] || { echo "brevanto-server did not start" >&2; exit 1; }
    export BREVANTO_CONNECT_TO="www.brevanto.games:80:127.0.0.1:$(cat "$port_file")"
}

start_launcher() {
    "$scene/brevanto-launcher" &
    launcher_pid=$!
    for _ in $(seq 200); do "$bin/brevanto-send" WM_NULL 0 >/dev/null 2>&1 && break; sleep 0.05; done
    "$bin/brevanto-send" WM_NULL 0 >/dev/null || { echo "the launcher did not come up" >&2; exit 1; }
    sleep 0.5
    locate_window
}

# Where the window manager has put the window (it is asked for the centre of the screen).
locate_window() {
    local geometry
    geometry=$(xdotool search --name '^Brevanto Games$' getwindowgeometry --shell 2>/dev/null | head -n 5) || return 0
    eval "$(echo "$geometry" | grep -E '^(X|Y)=')"
    win_x=${X:-$win_x}
    win_y=${Y:-$win_y}
}

end_scene() {
    "$bin/brevanto-send" WM_CLOSE 0 >/dev/null 2>&1 || true
    wait "$launcher_pid" 2>/dev/null || true
    launcher_pid=
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
        server_pid=
    fi
    order=
}

# wait_for CONDITION_COMMAND...: up to 60 s.
wait_for() {
    for _ in $(seq 1200); do "$@" && return 0; sleep 0.05; done
    echo "timed out waiting for: $*" >&2
    return 1
}
file_at_least() { [ -f "$1" ] && [ "$(stat -c %s "$1")" -ge "$2" ]; }

installer_size=$(stat -c %s "$root/games/12/setup-12.bin")
# The row's pause button, in window coordinates: page (0, 76), grid (21, 33), row 0 at 3 and the
# button at (550, 28) of the row.
pause_x=$((21 + 550 + 15))
pause_y=$((76 + 33 + 3 + 28 + 15))

if [[ " $scenes " == *" list "* ]]; then
# 0 games.
new_scene empty
start_launcher
snap list-0-games
end_scene

# 3 installed games.
new_scene three
add_game 12 "Star Hopper" 12 installed
add_game 27 "Pixel Garden" 27 installed
add_game 31 "Marble Run" 31 installed
start_launcher
snap list-3-games
cp "$out/list-3-games.png" "$out/list-installed.png"
echo "wrote $out/list-installed.png"
end_scene

# 8 games, one with a long name; the games not installed try an absent server.
new_scene eight
add_game 45 "A Very Long Name For A Little Demo Game Here!" 45 installed
add_game 12 "Star Hopper" 12 installed
add_game 27 "Pixel Garden" 27 loading
add_game 31 "Marble Run" 31 installed
add_game 58 "Cloud Skipper" 58 loading
add_game 63 "Night Lanterns" 63 installed
add_game 101 "Ember Trail" 12 installed
add_game 102 "Quiet Harbour" 27 installed
start_launcher
snap list-8-games
cp "$out/list-8-games.png" "$out/list-long-name.png"
echo "wrote $out/list-long-name.png"
end_scene

# One game and no server: "connecting..." until the first attempt fails, then the error text.
new_scene absent
add_game 27 "Pixel Garden" 27 loading
start_launcher
snap list-connecting
sleep 7
snap list-error
end_scene

# A download that creeps: 0 %.
new_scene slow
add_game 12 "Star Hopper" 12 loading
start_server 4000
start_launcher
wait_for file_at_least "$scene/download/12/trialinstaller" 1
sleep 1
snap list-download-0
end_scene

# A download at 37 %, then paused with the row's pause button.
new_scene steady
add_game 12 "Star Hopper" 12 loading
start_server 100000
start_launcher
# At 100 kB/s a percent takes 0.8 s: the next repaint (within 0.1 s) shows 37 %.
wait_for file_at_least "$scene/download/12/trialinstaller" $((installer_size * 371 / 1000))
snap list-download-37 0.1
click "$pause_x" "$pause_y"
sleep 1
snap list-download-paused
end_scene

# The installer runs: "Installing..." until it has ended and settled.
new_scene install
add_game 12 "Star Hopper" 12 loading
start_server
start_launcher
wait_for test -f "$scene/download/12/trialinstaller_s"
snap list-installing
end_scene
fi

if [[ " $scenes " == *" window "* ]]; then
# Play buttons of row 0, and the window's own buttons, in window coordinates.
play_x=$((21 + 460 + 55))
play_y=$((76 + 33 + 3 + 28 + 20))

# No server: the empty banner panel and no Download button.
new_scene nobanner
add_game 12 "Star Hopper" 12 installed
add_game 27 "Pixel Garden" 27 installed
start_launcher
snap window-no-banner
end_scene

# The demo server: a banner game with its Download button; then a game played from its row and
# the game page that thanks the player; the pointer over the "All games" tab; minimised (the
# whole screen) and brought back by another program's message 0x4C9.
new_scene banner
add_game 12 "Star Hopper" 12 installed
add_game 27 "Pixel Garden" 27 installed
start_server
start_launcher
wait_for grep -q "LoadGameBanner" "$scene/Exception.log"
snap window-banner 2
click "$play_x" "$play_y"
wait_for grep -q "PlayNow" "$scene/Exception.log"
snap window-game-page 1.5
click 632 49 0
snap window-tab-hover 0.5
click 657 12
sleep 1
import -window root "$out/window-minimised.png"
echo "wrote $out/window-minimised.png"
"$bin/brevanto-send" 0x4C9 12 >/dev/null
locate_window
snap window-restored 1
end_scene

# The update notice: game 12 installed by the launcher from the demo server, then the server
# offers its next version.
new_scene update
add_game 12 "Star Hopper" 12 loading
start_server
start_launcher
wait_for test -f "$scene/download/12/trialinstaller_c"
end_scene
export BREVANTO_OFFER_UPDATES=12
start_server
unset BREVANTO_OFFER_UPDATES
start_launcher
wait_for grep -aq "updates: 1" "$scene/Exception.log"
# The pointer is still where the minimise scene left it, over the minimise button.
xdotool mousemove 0 0
snap window-update 1
end_scene
fi
