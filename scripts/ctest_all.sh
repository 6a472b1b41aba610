#!/usr/bin/env bash
# Runs every test of a build folder offscreen; fails when a test fails and
# when the folder holds no tests at all (a build configured without them).
#
#   scripts/ctest_all.sh BUILD_DIR [more ctest options]
set -euo pipefail
dir=${1:?usage: ctest_all.sh BUILD_DIR [ctest options]}
shift
QT_QPA_PLATFORM=offscreen exec ctest --test-dir "$dir" --output-on-failure --no-tests=error "$@"
