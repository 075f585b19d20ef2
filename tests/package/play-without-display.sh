#!/usr/bin/env bash
# ./setup.sh play without a display says so in one line and stops before it installs or builds
# anything: no display at all, and a local display no X server answers on.
# Usage: play-without-display.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
for display in "" ":7999"; do
    set +e
    said="$(env -i PATH=/usr/bin:/bin HOME=/nonexistent ${display:+DISPLAY=$display} "$source_dir/setup.sh" play 2>&1)"
    status=$?
    set -e
    case "$display" in
        "") wanted="play: no display; set DISPLAY or run it in a desktop session" ;;
        *) wanted="play: no X server answers on DISPLAY=$display" ;;
    esac
    if [ $status -ne 1 ] || [ "$said" != "$wanted" ]; then
        echo "FAIL: DISPLAY='$display': status $status, said: $said" >&2
        exit 1
    fi
done
echo "play without a display: ok"
