#!/usr/bin/env bash
# Builds every libFuzzer target (fuzz/*Fuzz.cpp) in build-fuzz, a clang build with
# BREVANTO_BUILD_FUZZ, and runs each one for SECONDS.
#   scripts/fuzz.sh [SECONDS]     (default 60 per target)
# Each target keeps its growing corpus in build-fuzz/corpus/<target> (seeded from the files in
# fuzz/corpus) and writes crashing inputs to build-fuzz/artifacts/<target>/. Exits 1 when a target
# found a crash. Installs clang and its sanitizer runtimes first if they are missing.
# Not part of scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
out=build-fuzz

scripts/setup.sh clang libclang-rt-14-dev

# The compilers are named on the command line as well, so a build-fuzz configured earlier with
# another compiler is reconfigured for clang rather than kept.
CC=clang CXX=clang++ cmake -S . -B "$out" -G Ninja -Wno-dev \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DBREVANTO_BUILD_FUZZ=ON -DBREVANTO_BUILD_TESTS=OFF -DBREVANTO_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" --target fuzzers

failed=()
for source in fuzz/*Fuzz.cpp; do
    target=fuzz_$(basename "$source" .cpp)
    mkdir -p "$out/corpus/$target" "$out/artifacts/$target"
    # The shared seeds, then the target's own (fuzz/corpus/<Name>/) when it has some.
    find fuzz/corpus -maxdepth 1 -type f -exec cp -n {} "$out/corpus/$target/" \;
    own=fuzz/corpus/$(basename "$source" .cpp)
    [ -d "$own" ] && find "$own" -maxdepth 1 -type f -exec cp -n {} "$out/corpus/$target/" \;
    echo "== $target for ${seconds} s"
    if ! "$out/bin/$target" -max_total_time="$seconds" -max_len=70000 -print_final_stats=1 \
        -artifact_prefix="$out/artifacts/$target/" "$out/corpus/$target"; then
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "== crashes found by: ${failed[*]} (inputs in $out/artifacts/)"
    exit 1
fi
echo "== no crashes"
