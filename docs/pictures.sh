#!/usr/bin/env bash
# The manual's pictures of the faceplate, drawn by the instrument itself: the default sound with a
# note's trace in the oscilloscope, in Swedish and in English. Without --check it draws them into
# docs/pictures/; with --check it says whether the committed ones are still what this build draws.
# Usage: docs/pictures.sh [--check] KVARN_SNAPSHOT
set -euo pipefail
check=0
if [ "${1:-}" = --check ]; then
    check=1
    shift
fi
if [ $# -ne 1 ]; then
    echo "usage: $0 [--check] KVARN_SNAPSHOT" >&2
    exit 2
fi
snapshot="$1"
pictures="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/pictures"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# No X server is needed to draw; one that cannot be reached keeps the framework off display :0.
export DISPLAY="${DISPLAY:-/dev/null/no-display:0}"

status=0
for language in sv en; do
    options=(--note 48)
    [ $language = en ] && options+=(--english)
    name="faceplate-$language.png"
    "$snapshot" "${options[@]}" "$scratch/$name"
    if [ $check -eq 0 ]; then
        mv "$scratch/$name" "$pictures/$name"
        echo "drew $pictures/$name"
    elif ! cmp -s "$scratch/$name" "$pictures/$name"; then
        echo "docs/pictures/$name is not what this build draws: run docs/pictures.sh $snapshot and commit it" >&2
        status=1
    fi
done
exit $status
