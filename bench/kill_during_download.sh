#!/usr/bin/env bash
# The launcher killed with SIGKILL at random moments while it downloads a big installer (each
# kill once the file grows again after the start), and started again each time: the download
# must resume where the file stands ("ContentLen", the resume flag and a byte range), never from
# byte 0 again, the installer that finally runs must be byte-identical to the server's, and the
# game must be installed exactly once.
# Usage: bench/kill_during_download.sh [BIN_DIR (build/bin)] [SIZE_MB (200)] [KILLS (20)]
# The server sends at most SIZE_MB / 15 MB a second, so the download takes about 15 s of
# launcher time and every kill falls inside it; "kills inside the download" counts the kills
# after which the file had grown and was not yet whole.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
size_mb=${2:-200}
kills=${3:-20}
work=$(mktemp -d)
server_pid=
launcher_pid=
cleanup() {
    [ -n "$launcher_pid" ] && kill -9 "$launcher_pid" 2>/dev/null || true
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export BREVANTO_REGISTRY=$work/registry.db XDG_RUNTIME_DIR=$work HOME=$work SDL_VIDEODRIVER=dummy
unset BREVANTO_SERVER_HOST

# The installer: a shell script that records each run and a copy of itself, padded to the size.
root=$work/root
mkdir -p "$root/games/12" "$work/launcher" "$work/games"
cat > "$root/games/12/setup.sh" <<EOF
#!/bin/sh
echo run >> "$work/installer-runs"
cp "\$0" "$work/installer-copy"
exit 0
EOF
# Base64 lines of 76 characters behind "# " come to about SIZE_MB in all.
head -c $((size_mb * 1048576 / 4 * 3 / 79 * 76)) /dev/urandom | base64 -w 76 | sed 's/^/# /' \
    >> "$root/games/12/setup.sh"
printf 'x' > "$root/games/12/asset"
printf 'id=12\nname=Game 12\nversion=1.0.0.0\nthumbimg=asset\nfeatureimg=asset\nbannerimg=asset\nbriefdesc=asset\ntrialinstaller=setup.sh\n' \
    > "$root/games/12/game.ini"
served_sum=$(sha256sum < "$root/games/12/setup.sh" | cut -d' ' -f1)
rate=$((size_mb * 1048576 / 15))

"$bin/brevanto-server" --root "$root" --listen 127.0.0.1:0 --port-file "$work/port" \
    --log "$work/server.log" --rate "$rate" --idle-timeout 2000 >/dev/null &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
export BREVANTO_CONNECT_TO="www.brevanto.games:80:127.0.0.1:$(cat "$work/port")" BREVANTO_PLAIN_HTTP=1

cp "$bin/brevanto-launcher" "$work/launcher/"
"$bin/brevanto-reg" add 'HKLM\SOFTWARE\Brevanto Launcher' /v GamesInstallPath /d "$work/games" /f >/dev/null
partial=$work/launcher/download/12/trialinstaller

start_launcher() {
    "$work/launcher/brevanto-launcher" ID:12 >/dev/null 2>&1 &
    launcher_pid=$!
}

size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
total=$(size_of "$root/games/12/setup.sh")
sizes=()
inside=0
for i in $(seq "$kills"); do
    before=$(size_of "$partial")
    start_launcher
    # Once the file grows again (the transfer is under way), a random moment up to 0.5 s later.
    for _ in $(seq 200); do [ "$(size_of "$partial")" -gt "$before" ] && break; sleep 0.05; done
    sleep "0.$((RANDOM % 5))$((RANDOM % 10))"
    kill -9 "$launcher_pid"
    wait "$launcher_pid" 2>/dev/null || true
    launcher_pid=
    after=$(size_of "$partial")
    sizes+=("$after")
    [ "$after" -gt "$before" ] && [ "$after" -lt "$total" ] && inside=$((inside + 1))
done

start_launcher
for _ in $(seq 600); do
    [ -e "$work/launcher/download/12/trialinstaller_c" ] && break
    sleep 0.1
done
"$bin/brevanto-send" WM_CLOSE 0 >/dev/null 2>&1 || true
wait "$launcher_pid" 2>/dev/null || true
launcher_pid=

copy_sum=$(sha256sum < "$work/installer-copy" 2>/dev/null | cut -d' ' -f1 || true)
runs=$(wc -l < "$work/installer-runs" 2>/dev/null || echo 0)
installed=$("$bin/brevanto-reg" query 'HKLM\SOFTWARE\Brevanto Launcher\12' /v installed 2>/dev/null |
    awk '/installed/ {print $3}')
resumed=$(grep -c 'action=trialinstaller&resume=1' "$work/server.log" || true)
fresh=$(grep -c 'action=trialinstaller&resume=0' "$work/server.log" || true)

echo "partial file after each kill (bytes): ${sizes[*]}"
echo "kills inside the download: $inside of $kills"
echo "installer requests resuming a partial file: $resumed, starting without one: $fresh"
echo "installer runs: $runs (target 1); installed value: ${installed:-missing} (target 01)"
if [ -n "$copy_sum" ] && [ "$copy_sum" = "$served_sum" ]; then
    echo "installer that ran: identical to the server's (sha256 $served_sum)"
else
    echo "installer that ran: DIFFERENT or missing (${copy_sum:-none} vs $served_sum)"
    exit 1
fi
[ "$runs" -eq 1 ] && [ "$installed" = "01" ] && [ "$inside" -eq "$kills" ] && [ "$fresh" -eq 1 ]
