#!/usr/bin/env bash
# The test command after the run command: a build folder that scripts/run.sh
# configured without tests must not let the suite pass with nothing run.
#   test_script_test.sh SOURCE_DIR
set -euo pipefail
src=${1:?source folder}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# 1. A build folder without tests makes the runner fail, one with a passing test does not.
mkdir -p "$scratch/none" "$scratch/one"
printf 'cmake_minimum_required(VERSION 3.16)\nproject(none NONE)\nenable_testing()\n' >"$scratch/none/CMakeLists.txt"
printf 'cmake_minimum_required(VERSION 3.16)\nproject(one NONE)\nenable_testing()\nadd_test(NAME ok COMMAND true)\n' \
    >"$scratch/one/CMakeLists.txt"
cmake -S "$scratch/none" -B "$scratch/none/build" >/dev/null
cmake -S "$scratch/one" -B "$scratch/one/build" >/dev/null
if "$src/scripts/ctest_all.sh" "$scratch/none/build" >"$scratch/none.log" 2>&1; then
    cat "$scratch/none.log"
    fail "ctest_all.sh passed on a build folder with no tests"
fi
grep -q "No tests were found" "$scratch/none.log" || fail "no tests, but not said so: $(cat "$scratch/none.log")"
"$src/scripts/ctest_all.sh" "$scratch/one/build" >"$scratch/one.log" 2>&1 ||
    fail "ctest_all.sh failed on a passing test: $(cat "$scratch/one.log")"

# 2. The run command's configuration, then the test command's: the tests are back on.
cmake -S "$src" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKV3_BUILD_TESTS=OFF -DKV3_BUILD_BENCH=OFF >/dev/null
grep -q '^KV3_BUILD_TESTS:BOOL=OFF' "$scratch/build/CMakeCache.txt" || fail "the run command's configuration did not take"
KV3_BUILD_DIR="$scratch/build" "$src/scripts/test.sh" configure >/dev/null
grep -q '^KV3_BUILD_TESTS:BOOL=ON' "$scratch/build/CMakeCache.txt" || fail "test.sh left the tests off"
grep -q '^KV3_BUILD_BENCH:BOOL=ON' "$scratch/build/CMakeCache.txt" || fail "test.sh left the benchmarks off"
grep -q '^KV3_WERROR:BOOL=ON' "$scratch/build/CMakeCache.txt" || fail "test.sh builds without -Werror"
listed=$(ctest --test-dir "$scratch/build" -N | sed -n 's/^Total Tests: //p')
[ "${listed:-0}" -gt 0 ] || fail "no tests listed after test.sh configured the folder"
echo "ok: $listed tests listed"
