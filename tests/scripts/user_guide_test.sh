#!/usr/bin/env bash
# The user guide holds together: every picture is in docs/ and is one that
# scripts/screenshots.sh takes, every link inside the guide has its target,
# and every part is a section with an id listed in the contents.
#   user_guide_test.sh SOURCE_DIR
set -euo pipefail
src=${1:?source folder}
guide="$src/docs/user-guide.html"
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

states=$(sed -n '/^states=(/,/^)/p' "$src/scripts/screenshots.sh" | grep -o '"[a-z0-9-]*|' | tr -d '"|')
for picture in $(grep -o 'src="[^"]*"' "$guide" | sed 's/^src="//; s/"$//' | sort -u); do
    [ -f "$src/docs/$picture" ] || fail "$picture is not in docs/"
    # The capture's page is a real capture's, taken by scripts/capture_picture.sh.
    if [[ $picture == capture-* ]]; then
        grep -q "docs/$picture" "$src/scripts/capture_picture.sh" || fail "$picture is not taken by scripts/capture_picture.sh"
        continue
    fi
    name=${picture#screenshot-}
    name=${name%.png}
    grep -qx "$name" <<<"$states" || fail "$picture is not taken by scripts/screenshots.sh"
done
for target in $(grep -o 'href="#[^"]*"' "$guide" | sed 's/^href="#//; s/"$//' | sort -u); do
    grep -q "id=\"$target\"" "$guide" || fail "link to #$target has no target"
done
for id in $(grep -o '<section id="[^"]*"' "$guide" | sed 's/^<section id="//; s/"$//'); do
    grep -q "href=\"#$id\"" "$guide" || fail "section $id is not in the contents"
done
opened=$(grep -c '<section id=' "$guide")
closed=$(grep -c '</section>' "$guide")
[ "$opened" -eq "$closed" ] || fail "$opened sections opened, $closed closed"
[ "$failed" -eq 0 ] && echo "ok: $opened sections"
exit "$failed"
