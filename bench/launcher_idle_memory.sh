#!/usr/bin/env bash
# Starts the built launcher on its own Xvfb with an unreachable server, lets it settle, and prints
# its proportional set size (PSS) and whether any OpenGL library is mapped into it: once with an
# empty catalogue (target 45 MB) and once with 100 games, half installed (target 40 MB, the
# games list showing). The figures are repeated as key=value lines (pss_empty_mb, gl_empty,
# pss_100_games_mb, gl_100_games) for bench/report.sh.
# Usage: bench/launcher_idle_memory.sh [build/bin]
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
work=$(mktemp -d)
xvfb_pid=
launcher_pid=
cleanup() {
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null && wait "$launcher_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

. "$(dirname "$0")/../scripts/lib/xvfb.sh"
start_xvfb "$work"

# Everything the launcher writes stays in the temporary folder: store, lock, socket, log, home.
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime"
export BREVANTO_REGISTRY="$work/registry.db"
# Every connection goes to a closed loopback port: no request leaves.
export BREVANTO_CONNECT_TO="::127.0.0.1:1"
unset SDL_VIDEODRIVER XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
. "$(dirname "$0")/lib/catalogue.sh"
cp "$bin/brevanto-launcher" "$work/"
measure() { # NAME TARGET_MB KEY
    "$work/brevanto-launcher" &
    launcher_pid=$!
    for _ in $(seq 200); do "$bin/brevanto-send" WM_NULL 0 >/dev/null 2>&1 && break; sleep 0.05; done
    "$bin/brevanto-send" WM_NULL 0 >/dev/null || { echo "the launcher did not come up" >&2; exit 1; }
    sleep 5

    pss_kb=$(awk '/^Pss:/ {print $2}' "/proc/$launcher_pid/smaps_rollup")
    pss_mb="$((pss_kb / 1024)).$(((pss_kb % 1024) * 10 / 1024))"
    echo "idle PSS, $1: $pss_mb MB (target $2 MB)"
    # libgbm does not count: Debian's libSDL2 links it for its KMS driver, so it is always there, and
    # it holds no GL of its own.
    gl=$(awk '{print $6}' "/proc/$launcher_pid/maps" |
        grep -E 'lib(GL|EGL|gallium|LLVM|glapi)|swrast|_dri\.so|/dri/' | sort -u || true)
    if [ -n "$gl" ]; then
        echo "GL libraries mapped: yes"
        sed 's/^/  /' <<<"$gl"
    else
        echo "GL libraries mapped: none"
    fi

    "$bin/brevanto-send" WM_CLOSE 0 >/dev/null
    wait "$launcher_pid"
    launcher_pid=
    results+=("pss_$3_mb=$pss_mb" "gl_$3=$([ -n "$gl" ] && echo yes || echo none)")
}
results=()

measure "empty catalogue" 45 empty
rm -f "$work/registry.db"*
make_catalogue "$bin" "$work" 100
measure "100 games" 40 100_games
printf '%s\n' "${results[@]}"
