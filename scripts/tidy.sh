#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) on the C++ sources changed against a base
# revision, with the compile commands of a configured build. Not part of
# scripts/test.sh: it is a review aid, and clang-tidy on every file would
# cost the suite far more than it finds.
#
#   scripts/tidy.sh                 files changed against main
#   scripts/tidy.sh BASE            files changed against BASE (a branch or commit)
#   KV3_BUILD_DIR=dir scripts/tidy.sh   compile commands from dir (default build)
#
# Exits non-zero when clang-tidy reports a warning.
set -euo pipefail
cd "$(dirname "$0")/.."
base=${1:-main}
build=${KV3_BUILD_DIR:-build}
tidy=$(command -v clang-tidy || command -v clang-tidy-14 || true)
if [ -z "$tidy" ]; then
    echo "tidy.sh: clang-tidy is not installed (apt-get install clang-tidy)" >&2
    exit 2
fi
if [ ! -f "$build/compile_commands.json" ]; then
    echo "tidy.sh: $build/compile_commands.json is missing; configure first:" >&2
    echo "  cmake -S . -B $build -G Ninja -DKV3_BUILD_TESTS=ON" >&2
    exit 2
fi
# Only files the build compiles have commands; headers are checked through them.
mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$(git merge-base "$base" HEAD)" -- '*.cpp' |
    while read -r f; do [ -f "$f" ] && grep -q "\"file\": *\"[^\"]*/$f\"" "$build/compile_commands.json" && echo "$f"; done)
if [ ${#files[@]} -eq 0 ]; then
    echo "tidy.sh: no changed source files against $base"
    exit 0
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
for f in "${files[@]}"; do
    echo "tidy.sh: $f"
    "$tidy" -p "$build" --quiet "$f" 2>/dev/null | tee -a "$log" || status=1
done
if grep -q ': warning: \|: error: ' "$log"; then status=1; fi
exit $status
