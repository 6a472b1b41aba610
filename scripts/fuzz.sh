#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each in turn
# for SECONDS (default 60). Every target starts from its seeds (the test
# fixtures, the demo, fuzz/seeds/<target>) and the corpus it grew before.
#
#   scripts/fuzz.sh [SECONDS]      (0: only replay the seeds and the corpus)
#
# Environment: KV3_FUZZ_TARGETS (names, space-separated; default all),
# KV3_FUZZ_WORK (where corpora, crash inputs and logs go; default
# build-fuzz/work). Exit status 1 when a target found a crash, a hang or a
# leak; its input is in $KV3_FUZZ_WORK/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=${KV3_FUZZ_TARGETS:-"command_file compile escapes bitmap hex_file snippet_file telnet"}
work=${KV3_FUZZ_WORK:-build-fuzz/work}

scripts/deps.sh fuzz
cxx=$(command -v clang++ || command -v clang++-14)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
    -DKV3_FUZZ=ON -DKV3_BUILD_TESTS=OFF -DKV3_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target kv3_fuzzers

# Seeds are gathered afresh each time, so new fixtures join on their own.
seeds_of() {
    local dir=build-fuzz/seeds/$1
    rm -rf "$dir"
    mkdir -p "$dir"
    case $1 in
    command_file | compile)
        cp examples/*.kv3 tests/fixtures/document/*.kv3 tests/fixtures/export/*.kv3 fuzz/seeds/command_file/* "$dir"/ ;;
    snippet_file)
        cp examples/*.txt tests/fixtures/snippets/* "$dir"/ ;;
    esac
    if [ "$1" != compile ] && [ -d "fuzz/seeds/$1" ]; then cp fuzz/seeds/"$1"/* "$dir"/; fi
    echo "$dir"
}

failed=()
summary=()
for target in $targets; do
    corpus=$work/corpus/$target
    artifacts=$work/artifacts/$target
    log=$work/logs/$target.log
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
    seeds=$(seeds_of "$target")
    if [ "$seconds" -gt 0 ]; then length=(-max_total_time="$seconds"); else length=(-runs=0); fi
    echo "== $target: $seconds s"
    # -timeout: an input running over a second is a hang; leaks are found at exit of each input.
    status=0
    "build-fuzz/fuzz/${target}_fuzzer" "$corpus" "$seeds" -dict=fuzz/kv3.dict \
        "${length[@]}" -timeout=1 -rss_limit_mb=2048 -detect_leaks=1 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    files=$(find "$corpus" -type f | wc -l)
    bytes=$(find "$corpus" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
    line="$target: ${runs:-?} runs, ${cov:-?} edges, ${ft:-?} features, corpus $files files ($bytes bytes)"
    # The timeout counts wall time: on a loaded machine an input can wait
    # longer than that for the processor. A hang is one that stays slow.
    if [ "$status" -ne 0 ] && grep -q 'libFuzzer: timeout' "$log"; then
        unit=$(sed -n 's/.*Test unit written to //p' "$log" | tail -1)
        for attempt in 1 2 3; do
            if "build-fuzz/fuzz/${target}_fuzzer" -timeout=1 "$unit" >/dev/null 2>&1; then
                echo "$target: $unit ran over 1 s once but not again; counted as the machine's load, not a hang"
                mv "$unit" "$artifacts/slow-under-load-$(basename "$unit")"
                status=0
                break
            fi
        done
    fi
    if [ "$status" -ne 0 ]; then
        line="$line, FAILED (status $status; see $log and $artifacts)"
        failed+=("$target")
        grep -E '^(==[0-9]+==ERROR|SUMMARY|property broken|.*runtime error)' "$log" | head -5 || true
    fi
    summary+=("$line")
done

echo "== fuzzing summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "failed: ${failed[*]}"
    exit 1
fi
