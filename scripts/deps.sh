#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; "deps.sh fuzz"
# those of scripts/fuzz.sh (clang and its libFuzzer runtime) as well.
# Idempotent: the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config
          qt6-base-dev qt6-serialport-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          socat ser2net xvfb xdotool x11-utils openbox locales
          fonts-liberation libqt6svg6)
# The package and its checks (tests/package): cpack's shlibdeps, lintian,
# the desktop entry and AppStream validators, man for the manual pages,
# setpriv for the tests that open ports as another user.
packages+=(dpkg-dev lintian desktop-file-utils appstream man-db binutils util-linux)
# The test command's JUnit reports are checked against an XSD (xmllint) and
# read back with a JUnit reader from Debian's archive.
packages+=(libxml2-utils python3-junitparser)
# scripts/format.sh --check compares against this clang-format.
packages+=(clang-format)
if [ "${1:-}" = fuzz ]; then
    packages+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
