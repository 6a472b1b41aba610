#!/usr/bin/env bash
# Starts the real program under Xvfb on examples/demo.kv3, with a scratch
# settings folder, once per state below, and saves a PNG of each into docs/.
#
#   scripts/screenshots.sh                 every state
#   scripts/screenshots.sh mode-hex-view   only the states named
#
# A state is a name and the steps that lead to it (src/ui/window/screenshot_hook.h):
# click:NAME clicks the button or action with that objectName, select:A-B
# selects run list lines A to B, size:WxH resizes the window, wait:MS waits.
# A step that opens a dialog leaves the dialog in the picture. A third field
# prepares the settings: "snippets" remembers examples/demo_snippets.txt,
# "ports" adds two pseudo-terminals (socat) as extra ports, "module" starts
# the module simulator as the user guide's first run does and gives the
# Runlist Section its port at 38400 baud with the 10ms delay.
set -euo pipefail
cd "$(dirname "$0")/.."

states=(
    "mode-notes|click:Option5"
    "mode-hex-view|click:Option7;select:1-3"
    "mode-terminal|click:Option6"
    "mode-snippet|click:Option9|snippets"
    "mode-program|click:Option8"
    "port-setup|click:configports|ports"
    "usb-setup|click:configusb|ports"
    "panel-bitmap|select:17-17"
    "panel-file|select:22-22"
    "panel-values|select:20-20"
    "panel-text-block|select:13-13"
    "first-port-setup|click:configports|module"
    "first-run|click:runlist;wait:25000|module"
)

build=${KV3_BUILD_DIR:-build}
if [ ! -x "$build/src/app/kelvora3" ]; then
    scripts/deps.sh
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target kelvora3 kelvora3-cli >/dev/null
cli="$PWD/$build/src/cli/kelvora3-cli"
[[ "$build" = /* ]] && cli="$build/src/cli/kelvora3-cli"

scratch=$(mktemp -d)
socats=()
cleanup() {
    for pid in "${socats[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$scratch"
}
trap cleanup EXIT

# Writes the settings a state's third field asks for.
prepare() {
    local ini="$scratch/home/config/Kelvora3/Kelvora3.ini"
    mkdir -p "$(dirname "$ini")"
    case "$1" in
    *snippets*)
        printf '[SNIPPETpath]\nPath=%s\n' "$PWD/examples/demo_snippets.txt" >>"$ini" ;;
    esac
    case "$1" in
    *ports*)
        local links=()
        for n in 1 2; do
            socat -d -d "pty,raw,echo=0,link=$scratch/$name-bench$n" "pty,raw,echo=0,link=$scratch/$name-module$n" 2>/dev/null &
            socats+=($!)
            links+=("$scratch/$name-bench$n")
        done
        for n in 1 2; do
            for _ in $(seq 50); do [ -e "$scratch/$name-bench$n" ] && break; sleep 0.1; done
        done
        printf '[ports]\nextraports=%s\n' "$(IFS=:; echo "${links[*]}")" >>"$ini" ;;
    esac
    case "$1" in
    *module*)
        local link="$scratch/kv3-module"
        rm -f "$link"
        "$cli" simulate module --link "$link" --reply 'RDY?=OK!0D' --echo --min-gap 2 >"$scratch/module.log" 2>&1 &
        socats+=($!)
        for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
        # The number the window will give the link, as the CLI numbers ports.
        local number
        number=$(HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" KELVORA3_EXTRA_PORTS="$link" \
            "$cli" ports | awk -F'\t' -v d="$link" '$2 == d { print $1; exit }')
        if [ -z "$number" ]; then
            echo "the module simulator's link $link got no port number" >&2
            return 1
        fi
        # 18: "38400,N,No handshake"; 2: "10ms".
        printf '[ports]\nextraports=%s\nlistserialport=%s\nportbaud%s=18\nportdelay%s=2\n' \
            "$link" "$number" "$number" "$number" >>"$ini" ;;
    esac
}
mkdir -p docs
failed=0
for entry in "${states[@]}"; do
    name=${entry%%|*}
    rest=${entry#*|}
    steps=${rest%%|*}
    setup=""
    [[ "$rest" == *"|"* ]] && setup=${rest#*|}
    if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
    # Every picture starts from the same, empty settings.
    rm -rf "$scratch/home"
    mkdir -p "$scratch/home/config"
    prepare "$setup"
    out="$PWD/docs/screenshot-$name.png"
    if HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/config" QT_QPA_PLATFORM=xcb \
        KV3_SCREENSHOT="$out" KV3_SCREENSHOT_STEPS="size:1280x800;$steps" \
        timeout 120 xvfb-run -a -s "-screen 0 1400x900x24" "$build/src/app/kelvora3" examples/demo.kv3; then
        echo "docs/screenshot-$name.png"
    else
        echo "screenshot $name failed" >&2
        failed=1
    fi
done
exit $failed
