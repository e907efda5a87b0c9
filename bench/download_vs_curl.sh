#!/usr/bin/env bash
# The download client against curl, on loopback, with brevanto-server as the publisher's server:
#  1. one big installer (default 1 GiB): the launcher's throughput as a share of curl's, the
#     download taken as the download worker takes it (DownloadProgram, then the complete file
#     checked against the publisher's signed record, both timed), and the driver's resident
#     memory growth during the transfer; and how long one check of a signed record takes;
#  2. the same file with the connection cut at 100 random offsets: the result must be
#     byte-identical (sha256) to the source;
#  3. 20 games downloading at once: every file complete and correct.
# Usage: bench/download_vs_curl.sh [BIN_DIR (build/bin)] [SIZE_MB (1024)] [PAIRS (5)] [SCHEME (http)]
# With SCHEME https the server speaks TLS with the test certificate (tests/fixtures/tls), the
# launcher trusts its authority through BREVANTO_CA_FILE and curl through --cacert; only part 1
# runs, and its keys are download_tls_ratio, download_tls_launcher_mib_s, download_tls_curl_mib_s
# and download_tls_record (target: ratio >= 1.0).
# The throughput ratio is curl's time over the launcher's for the same file, the median over
# PAIRS alternating runs: above 1 the launcher is faster, below 1 curl is.
# The server's folder is signed with the build's demo key (BIN_DIR/../demo-key), which the
# launcher trusts; a download whose record is not trusted fails the run.
# Targets: throughput ratio >= 1.20, memory growth <= 2048 kB, record check < 1000 us, checks
# "identical".
# Each part ends with key=value lines for bench/report.sh: download_ratio, download_rss_growth_kb,
# download_launcher_mib_s and download_curl_mib_s (medians), download_record (trusted),
# download_record_verify_us (median of the pairs' medians); download_cuts_made,
# download_cuts_identical (yes/no); download_parallel_ok (of 20), download_parallel_seconds.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
size_mb=${2:-1024}
pairs=${3:-5}
scheme=${4:-http}
tls_dir=$(cd "$(dirname "$0")/../tests/fixtures/tls" && pwd)
case $scheme in
http) server_tls=(); curl_tls=(); driver_tls=(); url_host=127.0.0.1; key=download ;;
https)
    server_tls=(--tls-cert "$tls_dir/server.pem" --tls-key "$tls_dir/server.key")
    curl_tls=(--cacert "$tls_dir/ca.pem")
    driver_tls=(--tls 1)
    export BREVANTO_CA_FILE=$tls_dir/ca.pem
    url_host=www.brevanto.games
    key=download_tls ;;
*) echo "SCHEME is http or https, not $scheme"; exit 2 ;;
esac
work=$(mktemp -d)
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

root=$work/root
add_game() { # id installer-file
    mkdir -p "$root/games/$1"
    printf 'x' > "$root/games/$1/asset"
    ln "$2" "$root/games/$1/setup.bin" 2>/dev/null || cp "$2" "$root/games/$1/setup.bin"
    printf 'id=%s\nname=Game %s\nversion=1.0.0.0\nthumbimg=asset\nfeatureimg=asset\nbannerimg=asset\nbriefdesc=asset\ntrialinstaller=setup.bin\n' \
        "$1" "$1" > "$root/games/$1/game.ini"
}
mkdir -p "$root"
head -c $((size_mb * 1048576)) /dev/urandom > "$work/big.bin"
head -c $((32 * 1048576)) /dev/urandom > "$work/small.bin"
add_game 1 "$work/big.bin"
for id in $(seq 2 21); do add_game "$id" "$work/small.bin"; done
big_sum=$(sha256sum < "$work/big.bin" | cut -d' ' -f1)
small_sum=$(sha256sum < "$work/small.bin" | cut -d' ' -f1)
"$bin/brevanto-sign" sign "$root" --key "$bin/../demo-key/publisher.key" --valid-days 30 > "$work/sign.out" ||
    { echo "signing the server's folder failed:"; cat "$work/sign.out"; exit 1; }

"$bin/brevanto-server" "${server_tls[@]}" --root "$root" --listen 127.0.0.1:0 --port-file "$work/port" --log "$work/server.log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")
[ "$scheme" = http ] || curl_tls+=(--connect-to "$url_host:443:127.0.0.1:$port")
url_port=$([ "$scheme" = http ] && echo ":$port" || true)

value() { sed -n "s/^$1=//p" "$2"; }
# Fails the run unless the driver's downloads all passed the publisher's record.
require_trusted() { # driver-output
    local record
    record=$(value record "$1")
    [ "$record" = trusted ] || { echo "record not trusted: ${record:-none}"; cat "$1"; exit 1; }
}

# Each run writes the whole file, and the kernel writes it back to disk after the run has ended;
# run back to back, the second side would pay for the first one's write-back. So the two sides
# alternate (curl, launcher, curl, launcher...) and every run starts after the previous output
# is deleted and the disk has settled (sync). The served file stays in the page cache for both.
settle() { rm -f "$work/curl.bin"; rm -rf "$work/d1"; sync; }

echo "== 1. ${size_mb} MiB over $scheme, one connection, ${pairs} alternating pairs (disk settled before each run)"
ratios=(); launcher_times=(); curl_times=(); verify_times=(); growth=0
for pair in $(seq "$pairs"); do
    settle
    curl_s=$(curl -sS "${curl_tls[@]}" -o "$work/curl.bin" -w '%{time_total}' \
        "$scheme://$url_host$url_port/games/1/setup.bin")
    [ "$(stat -c %s "$work/curl.bin")" -eq $((size_mb * 1048576)) ] || { echo "curl download incomplete"; exit 1; }
    settle
    "$bin/download-driver" --dir "$work/d1" --port "$port" --ids 1 "${driver_tls[@]}" > "$work/d1.out" || true
    [ "$(value result "$work/d1.out")" = "ok" ] || { echo "launcher download failed:"; cat "$work/d1.out"; exit 1; }
    require_trusted "$work/d1.out"
    verify_us=$(value record_verify_us "$work/d1.out")
    awk -v v="$verify_us" 'BEGIN {exit !(v >= 0)}' || { echo "record check not timed:"; cat "$work/d1.out"; exit 1; }
    verify_times+=("$verify_us")
    driver_s=$(value seconds "$work/d1.out")
    g=$(value rss_growth_kb "$work/d1.out")
    [ "$g" -gt "$growth" ] && growth=$g
    ratio=$(awk -v c="$curl_s" -v d="$driver_s" 'BEGIN {printf "%.3f", c / d}')
    ratios+=("$ratio"); launcher_times+=("$driver_s"); curl_times+=("$curl_s")
    echo "pair $pair: curl ${curl_s} s, launcher ${driver_s} s, curl / launcher time ${ratio}"
done
[ "$(sha256sum < "$work/d1/download/1/trialinstaller" | cut -d' ' -f1)" = "$big_sum" ] || { echo "download differs"; exit 1; }
median_of() { printf '%s\n' "$@" | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
median=$(median_of "${ratios[@]}")
target=$([ "$scheme" = http ] && echo 1.20 || echo 1.0)
echo "throughput ratio (launcher / curl), median of ${pairs} pairs: ${median} (target >= $target)"
awk -v m="$median" 'BEGIN {
    if (m >= 1) printf "  above 1: the launcher is the faster, %.2f times as fast as curl\n", m;
    else printf "  below 1: curl is the faster; the launcher runs at %.0f%% of its speed\n", m * 100 }'
echo "resident memory growth during the transfer, largest of ${pairs}: ${growth} kB (target <= 2048)"
verify_us=$(median_of "${verify_times[@]}")
echo "signed record: trusted in every run; one check of it takes ${verify_us} us (median, target < 1000)"
echo "${key}_ratio=$median"
echo "${key}_rss_growth_kb=$growth"
echo "${key}_record=trusted"
echo "${key}_record_verify_us=$verify_us"
awk -v k="$key" -v mb="$size_mb" -v l="$(median_of "${launcher_times[@]}")" -v c="$(median_of "${curl_times[@]}")" \
    'BEGIN {printf "%s_launcher_mib_s=%.0f\n%s_curl_mib_s=%.0f\n", k, mb / l, k, mb / c}'
[ "$scheme" = http ] || exit 0

echo "== 2. ${size_mb} MiB, cut at 100 random offsets"
rm -rf "$work/d2"
"$bin/download-driver" --dir "$work/d2" --port "$port" --ids 1 --cuts 100 --size $((size_mb * 1048576)) \
    --seed "$RANDOM" > "$work/d2.out" || true
echo "cuts made: $(value cuts "$work/d2.out"), result: $(value result "$work/d2.out"), record: $(value record "$work/d2.out")"
echo "download_cuts_made=$(value cuts "$work/d2.out")"
if [ "$(sha256sum < "$work/d2/download/1/trialinstaller" | cut -d' ' -f1)" = "$big_sum" ]; then
    echo "sha256: identical"
    echo "download_cuts_identical=yes"
else
    echo "sha256: DIFFERENT"
    echo "download_cuts_identical=no"
    exit 1
fi
require_trusted "$work/d2.out"

echo "== 3. 20 games at once"
rm -rf "$work/d3"; sync
"$bin/download-driver" --dir "$work/d3" --port "$port" --ids "$(seq -s, 2 21)" > "$work/d3.out" || true
ok=0
for id in $(seq 2 21); do
    [ "$(sha256sum < "$work/d3/download/$id/trialinstaller" | cut -d' ' -f1)" = "$small_sum" ] && ok=$((ok + 1))
done
echo "complete and correct: $ok of 20 in $(value seconds "$work/d3.out") s"
echo "download_parallel_ok=$ok"
echo "download_parallel_seconds=$(value seconds "$work/d3.out")"
[ "$ok" -eq 20 ]
require_trusted "$work/d3.out"
