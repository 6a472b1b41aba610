#!/bin/sh
# Pictures of the Parameters frame for a line of each widget kind of the demo,
# as PNG files in the folder given (default build/screenshots).
# Usage: scripts/panel_screenshots.sh [BUILD_DIR] [OUT_DIR]
set -eu
build=${1:-build}
out=${2:-$build/screenshots}
cmake --build "$build" -j2 --target ui_parameter_panel_shots_test
mkdir -p "$out"
KV3_SCREENSHOT_DIR=$(cd "$out" && pwd) QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
    "$build/tests/ui_parameter_panel_shots_test" >/dev/null
ls "$out"/panel_*.png
