#!/usr/bin/env bash
# Times the launcher's start to the first painted frame of the games list with 100 games in the
# catalogue (half installed, half waiting for a download from a server that is not there), and
# prints the median of 5 starts and its ratio to the 150 ms target, then the same as key=value
# lines (first_frame_median_ms, first_frame_games) for bench/report.sh.
#
# The start is the moment the launcher process is spawned; the frame is the line "Games list
# painted" that the list writes to the session log ("Exception.log" next to the executable) after
# its first paint. The log is watched every millisecond.
# Usage: bench/list_first_frame.sh [build/bin]
# LIST_FIRST_FRAME_GAMES (100) and LIST_FIRST_FRAME_RUNS (5) change the catalogue and the starts.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
target_ms=150
games=${LIST_FIRST_FRAME_GAMES:-100}
runs=${LIST_FIRST_FRAME_RUNS:-5}
work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/home" "$work/runtime" "$work/download" "$work/games"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" BREVANTO_REGISTRY="$work/registry.db"
export SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}"
# Every connection goes to a closed loopback port: nothing leaves, the workers fail at once.
export BREVANTO_CONNECT_TO="::127.0.0.1:1"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
cp "$bin/brevanto-launcher" "$work/"

# The catalogue: 100 game keys with their asset files, half installed.
. "$(dirname "$0")/lib/catalogue.sh"
make_catalogue "$bin" "$work" "$games"

python3 - "$work/brevanto-launcher" "$bin/brevanto-send" "$runs" "$target_ms" "$games" <<'EOF'
import os, subprocess, sys, time
launcher, send, runs, target, games = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
log = os.path.join(os.path.dirname(launcher), "Exception.log")
marker = b"Games list painted"
times = []
for _ in range(runs):
    if os.path.exists(log):
        os.remove(log)
    start = time.monotonic()
    proc = subprocess.Popen([launcher], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = None
    while time.monotonic() - start < 20:
        try:
            with open(log, "rb") as f:
                if marker in f.read():
                    elapsed = (time.monotonic() - start) * 1000
                    break
        except FileNotFoundError:
            pass
        time.sleep(0.001)
    subprocess.run([send, "WM_CLOSE", "0"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    if elapsed is None:
        sys.exit("the list was not painted within 20 s")
    times.append(elapsed)
times.sort()
median = times[len(times) // 2]
print("start to first list frame, %s games: %s ms" % (games, " ".join("%.1f" % t for t in times)))
print("median %.1f ms, target %d ms, ratio %.2f" % (median, target, median / target))
print("first_frame_median_ms=%.1f" % median)
print("first_frame_games=%s" % games)
EOF
