#!/usr/bin/env bash
# Runs every benchmark against a built tree and prints one table of figures against targets.
#
# Usage: bench/report.sh [BIN_DIR (build/bin)]
#
# It builds nothing: it runs each bench_* program found in BIN_DIR (Google Benchmark, JSON
# output) and the scripts bench/list_first_frame.sh, launcher_idle_and_send.sh,
# launcher_idle_memory.sh, server_throughput.sh and download_vs_curl.sh, over HTTP and over
# HTTPS (their key=value lines),
# then prints one table: measure | target | figure of this run | ratio figure / target, with the
# way that is good ("<= 1" for an "at most" target, ">= 1" for an "at least" one) and a verdict.
# A row whose benchmark failed, crashed or did not run reads "failed", never a figure, and the
# exit status is then 1; a missed target alone does not change the exit status. The whole run
# takes about 9 minutes with the default sizes (7.7 on a busy 2-core machine before the download
# over TLS, which adds about 45 s).
#
# Environment, for a quick trial:
#   REPORT_DOWNLOAD_MB     size of the downloads against curl (HTTP and HTTPS), in MiB (1024)
#   REPORT_DOWNLOAD_PAIRS  alternating curl / launcher runs, the median is taken (5)
#   REPORT_SERVER_RUNS     transfers of server_throughput.sh (5)
#   REPORT_FIRST_FRAME_RUNS  launcher starts of list_first_frame.sh (5)
#   REPORT_ONLY            the steps to run, space-separated, the others print "skipped":
#                          first_frame idle_send memory server download download_tls, and the
#                          programs by
#                          name (ButtonBench CanvasBench ... WindowBench)
#   REPORT_WINDOW_BENCH    the bench_WindowBench program to run when BIN_DIR has none
#                          (for instance build-report/bin/bench_WindowBench)
#   REPORT_OUT             a folder that keeps every step's output; without it the outputs
#                          are kept (in a temporary folder, named at the end) only when a step
#                          failed
#   REPORT_VERBOSE=1       shows every step's own output while it runs
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "${1:-build/bin}" 2>/dev/null && pwd) || { echo "no such folder: ${1:-build/bin}" >&2; exit 2; }
download_mb=${REPORT_DOWNLOAD_MB:-1024}
download_pairs=${REPORT_DOWNLOAD_PAIRS:-5}
server_runs=${REPORT_SERVER_RUNS:-5}
first_frame_runs=${REPORT_FIRST_FRAME_RUNS:-5}
only=${REPORT_ONLY:-}
verbose=${REPORT_VERBOSE:-0}
if [ -n "${REPORT_OUT:-}" ]; then
    out=$REPORT_OUT
    mkdir -p "$out" || exit 2
    keep_out=1
else
    out=$(mktemp -d /tmp/brevanto-report.XXXXXX) || exit 2
    keep_out=0
fi

wanted() { [ -z "$only" ] || [[ " $only " == *" $1 "* ]]; }

# run_step NAME COMMAND...: runs the command with its output in $out/NAME.txt and its exit
# status in $out/NAME.rc; prints one progress line.
run_step() {
    local name=$1 start status
    shift
    if ! wanted "$name"; then
        echo skipped > "$out/$name.rc"
        return
    fi
    printf '%-22s ' "$name"
    start=$(date +%s)
    if [ "$verbose" = 1 ]; then
        echo
        "$@" 2>&1 | tee "$out/$name.txt"
        status=${PIPESTATUS[0]}
    else
        "$@" > "$out/$name.txt" 2>&1
        status=$?
    fi
    echo "$status" > "$out/$name.rc"
    printf '%s in %d s\n' "$([ "$status" -eq 0 ] && echo done || echo "FAILED (status $status)")" \
        $(($(date +%s) - start))
}

# A benchmark program, with its figures also written as JSON, so they are read exactly.
run_program() {
    local name=$1 program=$2
    rm -f "$out/$name.json"
    echo "$name" >> "$out/programs"
    if [ ! -x "$program" ] && wanted "$name"; then
        echo "no program $program" > "$out/$name.txt"
        echo 127 > "$out/$name.rc"
        printf '%-22s FAILED (no %s)\n' "$name" "$program"
        return
    fi
    run_step "$name" "$program" --benchmark_out="$out/$name.json" --benchmark_out_format=json
}

echo "benchmarks of $bin"
rm -f "$out/programs"
total_start=$(date +%s)
programs=(ButtonBench CanvasBench CatalogueBench IpcBench ListBench LogFileBench PictureBench RegistryBench
          WindowBench)
# Any other benchmark program in the folder runs too; its figures are in its output only.
for program in "$bin"/bench_*; do
    [ -x "$program" ] || continue
    name=${program##*/bench_}
    [[ " ${programs[*]} " == *" $name "* ]] || programs+=("$name")
done
for name in "${programs[@]}"; do
    program=$bin/bench_$name
    if [ "$name" = WindowBench ] && [ ! -x "$program" ] && [ -n "${REPORT_WINDOW_BENCH:-}" ]; then
        program=$REPORT_WINDOW_BENCH
    fi
    run_program "$name" "$program"
done

run_step first_frame env LIST_FIRST_FRAME_RUNS="$first_frame_runs" "$here/list_first_frame.sh" "$bin"
run_step idle_send "$here/launcher_idle_and_send.sh" "$bin"
run_step memory "$here/launcher_idle_memory.sh" "$bin"
# server_throughput.sh takes the build folder that holds bin/.
mkdir -p "$out/server-build"
ln -sfn "$bin" "$out/server-build/bin"
run_step server "$here/server_throughput.sh" "$out/server-build" "$server_runs"
run_step download "$here/download_vs_curl.sh" "$bin" "$download_mb" "$download_pairs"
run_step download_tls "$here/download_vs_curl.sh" "$bin" "$download_mb" "$download_pairs" https
total_seconds=$(($(date +%s) - total_start))

python3 - "$out" "$download_mb" "$download_pairs" "$first_frame_runs" "$server_runs" "$total_seconds" <<'PYTHON'
import json, os, re, sys

out, download_mb, pairs, starts, server_runs, total = sys.argv[1:7]
UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}

def status(step):
    try:
        return open(os.path.join(out, step + ".rc")).read().strip()
    except OSError:
        return "missing"

def load_json(step):
    try:
        return json.load(open(os.path.join(out, step + ".json")))["benchmarks"]
    except (OSError, ValueError, KeyError):
        return None

def load_keys(step):
    keys = {}
    try:
        for line in open(os.path.join(out, step + ".txt"), errors="replace"):
            m = re.match(r"^([a-z0-9_]+)=(\S*)\s*$", line)
            if m:
                keys[m.group(1)] = m.group(2)
    except OSError:
        pass
    return keys

# The run's name without the suffixes its options add ("/repeats:5", "/iterations:1",
# "/manual_time").
def plain_name(run):
    parts = run.get("run_name", run.get("name", "")).split("/")
    return "/".join(p for p in parts if not re.match(r"^(repeats|iterations|min_time|threads):|^(manual|real)_time$", p))

# A value: a number, a text for the checks, or None when the benchmark failed; "skipped" when
# its step did not run.
def bench(program, name, unit=None, counter=None, field="real_time"):
    def get():
        st = status(program)
        if st == "skipped":
            return "skipped"
        runs = load_json(program)
        if st != "0" or runs is None:
            return None
        matches = [r for r in runs if plain_name(r) == name]
        if not matches or any(r.get("error_occurred") for r in matches):
            return None
        # With repetitions the median of them, else the one run.
        chosen = next((r for r in matches if r.get("aggregate_name") == "median"), None)
        chosen = chosen or next((r for r in matches if r.get("run_type", "iteration") == "iteration"), None)
        if chosen is None:
            return None
        if counter:
            return chosen.get(counter)
        return chosen[field] * UNITS[chosen["time_unit"]] / UNITS[unit]
    return get

def script(step, key, number=True):
    def get():
        st = status(step)
        if st == "skipped":
            return "skipped"
        value = load_keys(step).get(key)
        if value is None or value == "":
            return None
        if not number:
            return value
        try:
            return float(value)
        except ValueError:
            return None
    return get

def both(first, second, pattern):
    def get():
        a, b = first(), second()
        if "skipped" in (a, b):
            return "skipped"
        return None if a is None or b is None else pattern % (a, b)
    return get

def fmt(v):
    a = abs(v)
    if a >= 100:
        return "%.0f" % v
    if a >= 10:
        return "%.1f" % v
    if a >= 1:
        return "%.2f" % v
    return "%.3f" % v

# measure, target text, value getter, target number (None for checks), unit, sense
# (<= for "at most", >= for "at least", the expected value of a check, or "info" for a figure
# shown beside the others without a target)
dl = "%s MiB" % download_mb
rows = [
    ("Download throughput, signed record checked, launcher / curl (%s, median of %s pairs)" % (dl, pairs),
     ">= 1.20", script("download", "download_ratio"), 1.20, "", ">="),
    ("Download speed, launcher and curl (medians)", "-",
     both(script("download", "download_launcher_mib_s"), script("download", "download_curl_mib_s"),
          "%.0f and %.0f MiB/s"), None, "", "info"),
    ("Download throughput over TLS, signed record checked, launcher / curl (%s, median of %s pairs)"
     % (dl, pairs), ">= 1.0", script("download_tls", "download_tls_ratio"), 1.0, "", ">="),
    ("Download speed over TLS, launcher and curl (medians)", "-",
     both(script("download_tls", "download_tls_launcher_mib_s"),
          script("download_tls", "download_tls_curl_mib_s"), "%.0f and %.0f MiB/s"), None, "", "info"),
    ("Check of a downloaded installer against its signed record (median)", "< 1000 us",
     script("download", "download_record_verify_us"), 1000, "us", "<="),
    ("Resident memory growth during the %s download" % dl, "<= 2048 kB",
     script("download", "download_rss_growth_kb"), 2048, "kB", "<="),
    ("Start to first painted list frame, 100 games (median of %s)" % starts, "<= 150 ms",
     script("first_frame", "first_frame_median_ms"), 150, "ms", "<="),
    ("Idle CPU, list showing, 100 games, 10 s from 25 s after start", "<= 5 per mille",
     script("idle_send", "idle_cpu_per_mille"), 5, "per mille", "<="),
    ("CPU in the first 10 s after the list's first paint", "-",
     script("idle_send", "startup_cpu_per_mille"), None, "per mille", "info"),
    ("Proportional set size, 100 games (Xvfb)", "<= 40 MB",
     script("memory", "pss_100_games_mb"), 40, "MB", "<="),
    ("LoadSettings, 1000 game keys, no assets (median)", "<= 100 ms",
     bench("CatalogueBench", "BM_LoadSettings1000GamesNoAssets", "ms"), 100, "ms", "<="),
]
for arg, state in (("0", "normal"), ("1", "hover"), ("2", "pressed")):
    rows.append(("Paint 155x43 captioned button, %s" % state, "<= 50 us",
                 bench("ButtonBench", "BM_PaintCaptionedButton/" + arg, "us"), 50, "us", "<="))
rows += [
    ("Paint games list page of 4 rows", "<= 2 ms",
     bench("ListBench", "BM_PaintVisiblePage", "ms"), 2, "ms", "<="),
    ("Wheel through 1000 games, slowest paint (paint thread CPU)", "<= 4 ms",
     bench("ListBench", "BM_WheelThrough1000", counter="max_paint_ms"), 4, "ms", "<="),
    ("Wheel through 1000 games, slowest paint (wall)", "<= 4 ms",
     bench("ListBench", "BM_WheelThrough1000", counter="max_wall_ms"), 4, "ms", "<="),
    ("Paint whole main window, CLauncherDlg, 100 games (median)", "<= 2 ms",
     bench("WindowBench", "BM_PaintWholeWindow", counter="median_ms"), 2, "ms", "<="),
    ("Paint whole main window, 100 games and a banner (median)", "<= 2 ms",
     bench("WindowBench", "BM_PaintWholeWindowBanner", counter="median_ms"), 2, "ms", "<="),
    ("Paint whole window, synthetic 750x604 canvas (median)", "<= 2 ms",
     bench("CanvasBench", "BM_FullRepaint", "ms"), 2, "ms", "<="),
    ("brevanto-send round trip to the launcher (mean of 100)", "<= 5 ms",
     script("idle_send", "send_round_trip_ms"), 5, "ms", "<="),
    ("brevanto-send process to an in-process window (median)", "<= 5 ms",
     bench("IpcBench", "BM_BrevantoSendProcess", "ms"), 5, "ms", "<="),
    ("Session log write of 40 characters (median)", "<= 5 us",
     bench("LogFileBench", "BM_LogFileWrite40", "us"), 5, "us", "<="),
    ("Registry ReadDword (median)", "<= 20 us",
     bench("RegistryBench", "BM_ReadDword", "us"), 20, "us", "<="),
    ("Registry open and enumerate 1000 subkeys (median)", "<= 10 ms",
     bench("RegistryBench", "BM_OpenAndEnumerate1000Subkeys", "ms"), 10, "ms", "<="),
    ("Registry open and enumerate 1000 subkeys, new thread (median)", "<= 10 ms",
     bench("RegistryBench", "BM_OpenAndEnumerate1000SubkeysOnANewThread", "ms"), 10, "ms", "<="),
    ("Load and start every skin picture", "<= 50 ms",
     bench("PictureBench", "BM_LoadAndStartSkinPictures", "ms"), 50, "ms", "<="),
    ("Window outline to region", "<= 5 ms",
     bench("PictureBench", "BM_BitmapToRegionOutline", "ms"), 5, "ms", "<="),
    ("One 16-frame animation, share of a core", "<= 0.5 %",
     bench("PictureBench", "BM_AnimationCoreShare", counter="core_share_pct"), 0.5, "%", "<="),
    ("LoadSettings, 100 games with assets (median)", "<= 300 ms",
     bench("CatalogueBench", "BM_LoadSettings100GamesWithAssets", "ms"), 300, "ms", "<="),
    ("Server throughput to curl, 1 GiB (median of %s)" % server_runs, ">= 1 GB/s",
     script("server", "server_gb_s"), 1.0, "GB/s", ">="),
    ("Proportional set size, empty catalogue (Xvfb)", "<= 45 MB",
     script("memory", "pss_empty_mb"), 45, "MB", "<="),
    ("GL libraries mapped, 100 games", "none",
     script("memory", "gl_100_games", False), None, "", "none"),
    ("Download cut at 100 random offsets, sha256", "identical",
     script("download", "download_cuts_identical", False), None, "", "yes"),
    ("20 downloads at once, complete and correct", "20 of 20",
     script("download", "download_parallel_ok"), None, "of 20", 20.0),
]

# server_throughput.sh prints one human line; its median is read from it.
server_txt = os.path.join(out, "server.txt")
if os.path.exists(server_txt):
    m = re.search(r"median ([0-9.]+) GB/s", open(server_txt, errors="replace").read())
    if m and status("server") == "0":
        with open(server_txt, "a") as f:
            f.write("server_gb_s=%s\n" % m.group(1))

table = []
failed = missed = met = 0
for measure, target_text, get, target, unit, sense in rows:
    value = get()
    if value == "skipped":
        table.append((measure, target_text, "skipped", "-", "-", "-"))
        continue
    if value is None:
        failed += 1
        table.append((measure, target_text, "failed", "-", "-", "FAILED"))
        continue
    if sense == "info":
        shown = value if isinstance(value, str) else (fmt(value) + " " + unit).strip()
        table.append((measure, target_text, shown, "-", "-", "-"))
        continue
    if target is None:
        if isinstance(sense, float):
            good = value == sense
            shown = "%d %s" % (value, unit)
        else:
            good = value == sense
            shown = {"yes": "identical", "no": "DIFFERENT"}.get(value, value)
        met += good
        missed += not good
        table.append((measure, target_text, shown, "-", "-", "ok" if good else "MISS"))
        continue
    ratio = value / target
    good = ratio <= 1 if sense == "<=" else ratio >= 1
    met += good
    missed += not good
    table.append((measure, target_text, (fmt(value) + " " + unit).strip(), "%.2f" % ratio,
                  "ratio %s 1 is good" % sense, "ok" if good else "MISS"))

head = ("measure", "target", "figure (this run)", "ratio", "good when", "verdict")
widths = [max(len(r[i]) for r in table + [head]) for i in range(len(head))]
line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
print()
print(line(head))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in table:
    print(line(r))
print()
print("%d met, %d missed, %d failed; ratio = figure / target; run took %s s" % (met, missed, failed, total))
try:
    programs = open(os.path.join(out, "programs")).read().split()
except OSError:
    programs = []
for step in programs + ["first_frame", "idle_send", "memory", "server", "download", "download_tls"]:
    st = status(step)
    if st not in ("0", "skipped"):
        failed += 1
        print("%s ended with status %s" % (step, st))
sys.exit(1 if failed else 0)
PYTHON
result=$?
if [ "$result" -ne 0 ] || [ "$keep_out" = 1 ]; then
    echo "step outputs kept in $out"
else
    rm -rf "$out"
fi
exit "$result"
