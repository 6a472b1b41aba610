#!/usr/bin/env bash
# Builds Kelvora3 and starts it on the demo command file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV3_BUILD_TESTS=OFF -DKV3_BUILD_BENCH=OFF
cmake --build build
if [ -x build/src/app/kelvora3 ]; then
    exec build/src/app/kelvora3 "${@:-examples/demo.kv3}"
fi
exec build/src/cli/kelvora3-cli list "${@:-examples/demo.kv3}"
