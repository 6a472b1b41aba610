#!/usr/bin/env bash
# Checks the formatting, then builds everything and runs every test: the
# full build (warnings are errors), then every layer's own tests again under AddressSanitizer and
# UBSan together (plain, comms, sim and ui, offscreen), the threaded layers'
# (comms, sim) and the window tests that run lines under ThreadSanitizer,
# then each fuzz target
# for 20 s when clang and its fuzzer runtime are there (a crash, a hang or a
# leak fails the script).
#
#   scripts/test.sh              the whole suite
#   scripts/test.sh configure    only configure the full build (what a test of this script checks)
#
# The build folder (KV3_BUILD_DIR, default build) may have been configured by
# scripts/run.sh without tests: every option the suite needs is set here
# again, and a ctest that finds no tests fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KV3_BUILD_DIR:-build}
jobs=$(nproc)

configure_full() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DKV3_BUILD_TESTS=ON -DKV3_BUILD_BENCH=ON -DKV3_PLAIN_ONLY=OFF -DKV3_SANITIZE=OFF -DKV3_FUZZ=OFF \
        -DKV3_WERROR=ON
}

if [ "${1:-}" = configure ]; then
    configure_full
    exit 0
fi

scripts/deps.sh
scripts/format.sh --check
configure_full
cmake --build "$build" -j "$jobs"
scripts/ctest_all.sh "$build" -j "$jobs"

# One sanitizer build for both sanitizers. Only the layers' tests are built
# and run here: the programs, their end-to-end tests and the package are the
# full build's. No -Werror: gcc warns falsely on sanitizer-instrumented code.
# Leak reports from Qt's and fontconfig's own caches are suppressed in
# scripts/lsan.supp; a leak of ours is never listed there. The two window
# tables that drive every control against real ptys (comms_window,
# line_ownership_window) take over ten minutes under ASan, and run_control
# times a paused delay that ASan stretches; they run in the full build only.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV3_PLAIN_ONLY=OFF -DKV3_SANITIZE=ON -DKV3_BUILD_BENCH=OFF \
    -DKV3_BUILD_TESTS=ON -DKV3_WERROR=OFF
cmake --build build-asan -j "$jobs" --target kv3_layer_tests
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS=print_stacktrace=1 \
    scripts/ctest_all.sh build-asan -j "$jobs" -R '^(document|engine|export|comms|sim|ui)\.' \
    -E '^ui\.(comms_window|line_ownership_window|run_control)_test$'

# The layers whose code runs on the line thread (comms, and sim whose
# devices stand behind it) and the window tests that run lines (label
# "threads") once more under ThreadSanitizer: any report fails the test that
# caused it. Qt itself is not instrumented; what one thread
# hands another goes through standard mutexes and atomics, which it sees.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV3_PLAIN_ONLY=OFF -DKV3_SANITIZE=OFF \
    -DKV3_TSAN=ON -DKV3_BUILD_BENCH=OFF -DKV3_BUILD_TESTS=ON -DKV3_WERROR=OFF
cmake --build build-tsan -j "$jobs" --target kv3_thread_tests
TSAN_OPTIONS="die_after_fork=0 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
    scripts/ctest_all.sh build-tsan -j "$jobs" -L '^threads$'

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
