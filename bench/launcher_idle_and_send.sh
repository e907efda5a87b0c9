#!/usr/bin/env bash
# Starts the built launcher headless with 100 games in its catalogue (half installed, half
# waiting for a download from a server that is not there), waits until the games list has been
# painted, and prints three figures:
#  - the share of one core it uses in the first 10 seconds after that paint: start-up settling,
#    the busy indicators of the waiting rows animating until their first attempts fail;
#  - the average round trip of `brevanto-send WM_NULL 0` to it (target: at most 5 ms);
#  - the share of one core it uses while idle for 10 seconds, IDLE_SETTLE seconds (25) after the
#    list's first paint, with the list showing and the logo animating (target: at most 5 per
#    mille of one core).
# They are repeated as key=value lines (startup_cpu_per_mille, send_round_trip_ms,
# idle_cpu_per_mille) for bench/report.sh. The processor time is the sum over the launcher's
# threads of the kernel's nanosecond count (schedstat), or its clock ticks when a thread came or
# went meanwhile.
# Usage: bench/launcher_idle_and_send.sh [build/bin]
# The launcher runs with its own store, home and data folders in a temporary folder, so the
# user's store and downloads are never read or touched; every connection goes to a closed
# loopback port. IDLE_GAMES (100) changes the catalogue.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
games=${IDLE_GAMES:-100}
settle_seconds=${IDLE_SETTLE:-25}
idle_seconds=10
work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/data"
export XDG_RUNTIME_DIR="$work" SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-dummy}"
export BREVANTO_REGISTRY="$work/registry.db" HOME="$work/home" XDG_DATA_HOME="$work/data"
export BREVANTO_CONNECT_TO="::127.0.0.1:1"
unset XDG_CONFIG_HOME XDG_CACHE_HOME
cp "$bin/brevanto-launcher" "$work/"
# The catalogue's assets go to the download folder beside the copied launcher.
. "$(dirname "$0")/lib/catalogue.sh"
make_catalogue "$bin" "$work" "$games"

"$work/brevanto-launcher" &
pid=$!
for _ in $(seq 200); do "$bin/brevanto-send" WM_NULL 0 >/dev/null 2>&1 && break; sleep 0.05; done
# The list is the page the launcher opens with; its first paint is in the session log.
for _ in $(seq 200); do grep -q "Games list painted" "$work/Exception.log" 2>/dev/null && break; sleep 0.05; done
if ! grep -q "Games list painted" "$work/Exception.log" 2>/dev/null; then
    echo "the games list was not painted within 10 s" >&2
    exit 1
fi
painted=$(date +%s)
echo "games list painted, $games games"

# cpu_per_mille SECONDS: the launcher's processor time over the next SECONDS, per mille of one core.
cpu_per_mille() {
    python3 - "$pid" "$1" <<'PYTHON'
import os, sys, time
pid, seconds = sys.argv[1], float(sys.argv[2])
def threads():
    times = {}
    for tid in os.listdir("/proc/%s/task" % pid):
        try:
            times[tid] = int(open("/proc/%s/task/%s/schedstat" % (pid, tid)).read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return times
def ticks():
    fields = open("/proc/%s/stat" % pid).read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])
t0, n0, s0 = time.monotonic(), ticks(), threads()
time.sleep(seconds)
t1, n1, s1 = time.monotonic(), ticks(), threads()
if s0 and s0.keys() == s1.keys():
    print("%.1f" % (sum(s1[t] - s0[t] for t in s1) / 1e9 / (t1 - t0) * 1000))
else:
    print("%.1f" % ((n1 - n0) / os.sysconf("SC_CLK_TCK") / (t1 - t0) * 1000))
PYTHON
}
startup=$(cpu_per_mille "$idle_seconds")
echo "CPU in the first $idle_seconds s after the list's first paint: $startup per mille of one core"

start=$(date +%s%N)
for _ in $(seq 100); do "$bin/brevanto-send" WM_NULL 0 >/dev/null; done
average=$(( ($(date +%s%N) - start) / 100000 ))
echo "brevanto-send round trip, average of 100: $((average / 1000)).$(( (average % 1000) / 100 )) ms (process start included)"

wait_s=$((painted + settle_seconds - $(date +%s)))
[ "$wait_s" -gt 0 ] && sleep "$wait_s"
per_mille=$(cpu_per_mille "$idle_seconds")
echo "idle CPU over $idle_seconds s, from $settle_seconds s after the list's first paint: $per_mille per mille of one core"

"$bin/brevanto-send" WM_CLOSE 0 >/dev/null
wait "$pid"
pid=
echo "startup_cpu_per_mille=$startup"
echo "send_round_trip_ms=$((average / 1000)).$(( (average % 1000) / 100 ))"
echo "idle_cpu_per_mille=$per_mille"
