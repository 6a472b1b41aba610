#!/usr/bin/env bash
# Takes docs/capture-timing.png from a real
# capture: the demo run against the simulated module with a 1 ms delay,
# captured as JSON Lines and text, the page made by capture-report and
# rendered by headless Chromium.
#   scripts/capture_picture.sh [BUILD_DIR]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build}
cli=$build/src/cli/kelvora3-cli
command -v chromium >/dev/null || { echo "chromium is not installed (apt-get install chromium)" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill "${sim:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
capture() {
    local out="$work/sim.$RANDOM.out" pty
    "$cli" simulate module --pty --echo --timeout 30 >"$out" 2>&1 &
    sim=$!
    until [ -s "$out" ]; do sleep 0.1; done
    pty=$(head -1 "$out" | cut -d' ' -f2)
    "$cli" run "$src/examples/demo.kv3" --port "$pty" --settings 115200,N,8,1 --delay 1ms --timeout 20 "$@"
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
}
capture --capture "$work/demo.jsonl"
capture --capture "$work/demo.txt" --capture-format text,delta
"$cli" capture-report "$work/demo.jsonl" "$work/demo.html"
head -12 "$work/demo.txt"
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1100,760 \
    --screenshot="$src/docs/capture-timing.png" "file://$work/demo.html" 2>/dev/null
echo "docs/capture-timing.png; the text capture's first lines are above"
