#!/usr/bin/env bash
# Builds the Debian package: dist/kelvora3_VERSION_ARCH.deb, from a release
# build in build-release. Install it with: sudo apt install ./dist/kelvora3_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV3_BUILD_TESTS=OFF -DKV3_BUILD_BENCH=OFF
cmake --build build-release -j "$(nproc)"
mkdir -p dist
cpack -G DEB --config build-release/CPackConfig.cmake -B dist
rm -rf dist/_CPack_Packages
ls -l dist/kelvora3_*.deb
