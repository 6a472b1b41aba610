#!/usr/bin/env bash
# The Debian package as a user gets it: built from the build tree by cpack,
# checked by lintian, its desktop entry and AppStream metadata validated where
# they are installed, and the programs started from the unpacked files alone.
#   package_test.sh build|lintian|metadata|start|completion BUILD_DIR SOURCE_DIR VERSION
# Exit 77 (skipped) only when a tool is missing; scripts/deps.sh installs them.
set -euo pipefail
step=$1
build=$(cd "$2" && pwd)
source_dir=$(cd "$3" && pwd)
version=$4
work=$build/package-test
root=$work/root

need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIPPED: $tool is not installed (scripts/deps.sh installs it)"
            exit 77
        fi
    done
}

the_deb() {
    local debs=("$work"/kelvora3_*.deb)
    [ -f "${debs[0]}" ] || { echo "no package in $work: the package.build test makes it"; exit 1; }
    echo "${debs[0]}"
}

case $step in
build)
    need cpack dpkg-deb dpkg-shlibdeps
    rm -rf "$work"
    mkdir -p "$work"
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
        { cat "$work/cpack.log"; exit 1; }
    deb=$(the_deb)
    dpkg-deb -x "$deb" "$root"
    fields=$(dpkg-deb -f "$deb" Section Homepage Depends)
    echo "$fields"
    grep -qx 'Section: electronics' <<<"$fields"
    grep -q '^Homepage: https://' <<<"$fields"
    # Found by shlibdeps, not written by hand.
    grep -q 'libqt6widgets6' <<<"$fields"
    grep -q 'libc6' <<<"$fields"
    for f in usr/bin/kelvora3 usr/bin/kelvora3-cli \
             usr/share/applications/org.kelvora3.Kelvora3.desktop \
             usr/share/metainfo/org.kelvora3.Kelvora3.metainfo.xml \
             usr/share/icons/hicolor/scalable/apps/org.kelvora3.Kelvora3.svg \
             usr/share/man/man1/kelvora3.1.gz usr/share/man/man1/kelvora3-cli.1.gz \
             usr/share/bash-completion/completions/kelvora3-cli \
             usr/lib/udev/rules.d/70-kelvora3-serial.rules \
             usr/share/doc/kelvora3/copyright usr/share/doc/kelvora3/changelog.gz; do
        [ -e "$root/$f" ] || { echo "missing from the package: /$f"; exit 1; }
    done
    # grep -q on a pipe would end the pipe early and fail it under pipefail.
    control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)
    grep -q postinst <<<"$control" || { echo "no postinst in the package"; exit 1; }
    ;;
lintian)
    need lintian
    deb=$(the_deb)
    # Errors fail; warnings and infos are printed for a person to read.
    set +e
    out=$(lintian --no-cfg --display-info "$deb" 2>&1)
    set -e
    echo "$out"
    if grep -q '^E: ' <<<"$out"; then
        echo "lintian reports errors"
        exit 1
    fi
    ;;
metadata)
    need desktop-file-validate appstreamcli
    the_deb >/dev/null
    desktop-file-validate "$root/usr/share/applications/org.kelvora3.Kelvora3.desktop"
    appstreamcli validate --no-net "$root/usr/share/metainfo/org.kelvora3.Kelvora3.metainfo.xml"
    desktop=$root/usr/share/applications/org.kelvora3.Kelvora3.desktop
    grep -q '^Keywords=.*serial;.*uart;.*rs232;.*vfd;.*display;' "$desktop"
    grep -q '^MimeType=application/x-kelvora3;' "$desktop"
    grep -q '^Icon=org.kelvora3.Kelvora3$' "$desktop"
    # The udev rule tags USB serial devices for the seat, before the seat rules.
    rule=$root/usr/lib/udev/rules.d/70-kelvora3-serial.rules
    grep -q 'TAG+="uaccess"' "$rule"
    [[ $(basename "$rule") < 73-seat-late.rules ]]
    if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
        udevadm verify "$rule"
    fi
    # The manual pages render without complaint.
    for page in kelvora3 kelvora3-cli; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
        [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
    done
    ;;
start)
    need Xvfb xdotool timeout
    the_deb >/dev/null
    # Away from the build tree: another directory, no library path, and the
    # build tree hidden from the programs' search paths.
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    cd "$scratch"
    runpath=$(readelf -d "$root/usr/bin/kelvora3" "$root/usr/bin/kelvora3-cli" | grep -E 'RPATH|RUNPATH' || true)
    [ -z "$runpath" ] || { echo "the installed programs carry a library path: $runpath"; exit 1; }
    env -i PATH=/usr/bin:/bin HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" \
        "$root/usr/bin/kelvora3-cli" --version | tee "$scratch/version"
    grep -qw "$version" "$scratch/version"
    env -i PATH=/usr/bin:/bin HOME="$scratch" "$root/usr/bin/kelvora3" --version | grep -qx "Kelvora3 $version"

    exec 5> >(cat >"$scratch/display")
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
    display=:$(head -n1 "$scratch/display")
    env -i PATH=/usr/bin:/bin HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" DISPLAY="$display" \
        QT_QPA_PLATFORM=xcb "$root/usr/bin/kelvora3" >"$scratch/app.log" 2>&1 &
    app=$!
    # Polled rather than --sync: xdotool gives up on an X error when a window
    # goes away while it looks (the loading dialog at start-up).
    found=""
    for _ in $(seq 300); do
        found=$(DISPLAY=$display xdotool search --name 'Ostrana VFD Kelvora' 2>/dev/null | head -n1 || true)
        [ -n "$found" ] && break
        sleep 0.2
    done
    title=""
    [ -n "$found" ] && title=$(DISPLAY=$display xdotool getwindowname "$found")
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    if [ -z "$title" ]; then
        echo "the window did not appear"; cat "$scratch/app.log"; exit 1
    fi
    echo "window: $title"
    ;;
completion)
    need bash
    comp=$source_dir/data/completion/kelvora3-cli
    # Drives the completion function as bash does on Tab.
    complete_line() {
        bash -c '
            source "$1"; shift
            COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 ))
            _kelvora3_cli
            printf "%s\n" "${COMPREPLY[@]}"' _ "$comp" "$@"
    }
    offers() {  # offers WORD COMMAND-LINE...: the completion offers WORD
        local want=$1
        shift
        local got
        got=$(complete_line "$@")
        grep -qx -- "$want" <<<"$got" || { echo "completing '$*' did not offer $want: $got"; exit 1; }
    }
    offers doctor kelvora3-cli ""
    got=$(complete_line kelvora3-cli se | sort | tr '\n' ' ')
    [ "$got" = "send-controller send-file send-snippet " ] || { echo "se: $got"; exit 1; }
    offers --delay kelvora3-cli run demo.kv3 --de
    offers 0.5s kelvora3-cli run demo.kv3 --delay ""
    offers tamrix kelvora3-cli simulate ""
    # --port offers the serial devices present, here the pseudo-terminals.
    tty_dev=$(ls -d /dev/pts/[0-9]* 2>/dev/null | head -n1 || true)
    if [ -n "$tty_dev" ]; then
        offers "$tty_dev" kelvora3-cli run demo.kv3 --port /dev/pt
    fi
    got=$(complete_line kelvora3-cli doctor /dev/nonexistent-prefix)
    [ -z "$got" ] || { echo "offered devices that are not there: $got"; exit 1; }
    ;;
*)
    echo "unknown step $step"; exit 2 ;;
esac
echo "ok: $step"
