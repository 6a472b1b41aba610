#!/usr/bin/env bash
# Formats every C++ file we keep under version control with .clang-format.
#
#   scripts/format.sh           rewrite the files in place
#   scripts/format.sh --check   change nothing; list the files that differ and fail
#
# The result depends on clang-format's version: the test command installs
# Debian's (14 on bookworm), and that is the one the committed code matches.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
    'fuzz/*.cpp' 'fuzz/*.h')
if [ "${1:-}" = --check ]; then
    differ=()
    for f in "${files[@]}"; do
        clang-format --style=file "$f" | cmp -s - "$f" || differ+=("$f")
    done
    if [ ${#differ[@]} -gt 0 ]; then
        printf 'Not formatted (run scripts/format.sh):\n' >&2
        printf '  %s\n' "${differ[@]}" >&2
        exit 1
    fi
    echo "All ${#files[@]} files are formatted."
else
    clang-format --style=file -i "${files[@]}"
fi
