#!/usr/bin/env bash
# Builds everything and runs every test: the full build, then the
# standard-library layers again under AddressSanitizer and UBSan, then each
# fuzz target for 20 s when clang and its fuzzer runtime are there (a crash,
# a hang or a leak fails the script).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV3_PLAIN_ONLY=ON -DKV3_SANITIZE=ON -DKV3_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs"

# Only with the tools already there: installing clang here would cost the
# suite more than the fuzzing it brings.
fuzzer_probe=$(mktemp -d)
if command -v clang++ >/dev/null &&
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o "$fuzzer_probe/probe" 2>/dev/null; then
    rm -rf "$fuzzer_probe"
    scripts/fuzz.sh 20
else
    rm -rf "$fuzzer_probe"
    echo "Fuzzing skipped: clang++ with its libFuzzer runtime is not installed (scripts/deps.sh fuzz installs it)"
fi
