#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*Fuzz.cpp) in build-fuzz, a clang build with
# BREVANTO_BUILD_FUZZ, and runs each one for SECONDS.
#   scripts/fuzz.sh [SECONDS] [TARGET...]     (default 60 s each, every target)
# A TARGET is named as its source is (GifFuzz) or as its executable (fuzz_GifFuzz).
# FUZZ_JOBS targets run at once (default: the number of processors).
#
# Each run stops at its first fault. An input that takes over 10 s is a hang, a process over
# 2048 MB an out-of-memory, and leak detection is on. Each target keeps its growing corpus in
# build-fuzz/corpus/<target> (seeded from fuzz/corpus/<Name>/), its output with the final
# statistics in build-fuzz/logs/<target>.log, and the inputs that failed it in
# build-fuzz/artifacts/<target>/ (crash-*, leak-*, timeout-*, oom-*). A table of every run ends
# the output; the exit code is 1 when a target failed or did not build.
# Installs clang and its sanitizer runtimes first if they are missing. Not part of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
[ $# -gt 0 ] && shift
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
    echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
    exit 2
fi
jobs=${FUZZ_JOBS:-$(nproc)}
out=build-fuzz

targets=()
if [ $# -eq 0 ]; then
    for source in fuzz/*Fuzz.cpp; do
        targets+=("fuzz_$(basename "$source" .cpp)")
    done
else
    for name in "$@"; do
        name=${name#fuzz_}
        if [ ! -f "fuzz/$name.cpp" ]; then
            echo "scripts/fuzz.sh: no fuzz target $name (fuzz/$name.cpp)" >&2
            exit 2
        fi
        targets+=("fuzz_$name")
    done
fi

scripts/setup.sh clang libclang-rt-14-dev

# The compilers are named on the command line as well, so a build-fuzz configured earlier with
# another compiler is reconfigured for clang rather than kept.
CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -Wno-dev \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DBREVANTO_BUILD_FUZZ=ON -DBREVANTO_BUILD_TESTS=OFF -DBREVANTO_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" --target "${targets[@]}" -- -j"$jobs"

mkdir -p "$out/logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1"

# One run, from its seeds to a line of figures in $out/logs/<target>.result:
#   seconds executions corpus crashes leaks timeouts ooms result
run_target() {
    local target=$1 name=${1#fuzz_}
    local corpus=$out/corpus/$target artifacts=$out/artifacts/$target log=$out/logs/$target.log
    mkdir -p "$corpus" "$artifacts"
    [ -d "fuzz/corpus/$name" ] && find "fuzz/corpus/$name" -maxdepth 1 -type f -exec cp -n {} "$corpus/" \;
    local marker=$out/logs/$target.start
    touch "$marker"

    local start status=0
    start=$(date +%s)
    # The outer limit catches a run that hangs where libFuzzer's own timer does not reach (at exit).
    timeout --kill-after=10 $((seconds + 120)) "$out/bin/$target" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=70000 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1 || status=$?
    local elapsed=$(($(date +%s) - start))

    count_new() { find "$artifacts" -maxdepth 1 -type f -name "$1-*" -newer "$marker" | wc -l; }
    local crashes leaks timeouts ooms
    crashes=$(count_new crash)
    leaks=$(count_new leak)
    timeouts=$(count_new timeout)
    ooms=$(count_new oom)
    [ "$status" -eq 124 ] || [ "$status" -eq 137 ] && timeouts=$((timeouts + 1))
    # A failure that wrote no input (a leak found at exit, a broken start) still counts.
    if [ "$status" -ne 0 ] && [ $((crashes + leaks + timeouts + ooms)) -eq 0 ]; then
        if grep -q "LeakSanitizer: detected memory leaks" "$log"; then
            leaks=1
        elif grep -q "out-of-memory" "$log"; then
            ooms=1
        else
            crashes=1
        fi
    fi

    local executions
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    [ -n "$executions" ] || executions=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -n 1)
    local entries
    entries=$(find "$corpus" -maxdepth 1 -type f | wc -l)

    local result=ok
    [ "$status" -ne 0 ] && result=FAILED
    echo "$elapsed ${executions:-0} $entries $crashes $leaks $timeouts $ooms $result" >"$out/logs/$target.result"
    rm -f "$marker"
    echo "== $target: $result after ${elapsed} s (log: $log)"
}

running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    rm -f "$out/logs/$target.result"
    echo "== $target for ${seconds} s"
    run_target "$target" &
    running=$((running + 1))
done
wait || true

failed=0
printf '\n%-24s %8s %12s %8s %8s %6s %17s  %s\n' target seconds executions corpus crashes leaks "timeouts (OOMs)" result
for target in "${targets[@]}"; do
    if [ -f "$out/logs/$target.result" ]; then
        read -r elapsed executions entries crashes leaks timeouts ooms result <"$out/logs/$target.result"
    else
        elapsed=0 executions=0 entries=0 crashes=0 leaks=0 timeouts=0 ooms=0 result=FAILED
    fi
    [ "$result" = ok ] || failed=1
    printf '%-24s %8s %12s %8s %8s %6s %17s  %s\n' "$target" "$elapsed" "$executions" "$entries" "$crashes" \
        "$leaks" "$timeouts ($ooms)" "$result"
done
if [ "$failed" -ne 0 ]; then
    echo "== failures: inputs in $out/artifacts/<target>/, output in $out/logs/<target>.log"
    exit 1
fi
echo "== no failures"
