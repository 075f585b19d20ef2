#!/usr/bin/env bash
# A user's install and uninstall in a home of the test's own: the install says where it put things
# and whether its bin folder is on the PATH, its desktop entry starts the program by its full path,
# and the uninstall leaves the home as it was before, the player's sounds and settings and other
# programs' files kept, and no KVARN in the desktop's databases.
# Usage: install-round-trip.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build="$2"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home"
fail() { echo "FAIL: $*" >&2; exit 1; }

# What the tree holds: every path, with a file's contents and a link's target.
tree() {
    (cd "$home" && find . -mindepth 1 | sort | while IFS= read -r path; do
        if [ -L "$path" ]; then echo "$path -> $(readlink "$path")"
        elif [ -f "$path" ]; then echo "$path $(sha1sum <"$path" | cut -c1-40)"
        else echo "$path/"; fi
    done)
}

# The player's own files, and another program's, all of which must stay.
mkdir -p "$home/Documents/KVARN" "$home/.config" "$home/Tolvbit"
echo sound >"$home/Documents/KVARN/Bass.kvarn"
echo settings >"$home/.config/KVARN.settings"
echo sprak >"$home/Tolvbit/GJUTERIET.settings"

for round in fresh beside-others; do
    if [ $round = beside-others ]; then
        # A prefix other programs use already, with a bin folder on the PATH.
        mkdir -p "$home/.local/bin" "$home/.local/share/applications"
        echo '#!/bin/sh' >"$home/.local/bin/other"
        printf '[Desktop Entry]\nType=Application\nName=Other\nExec=other %%f\nMimeType=text/plain;\n' \
            >"$home/.local/share/applications/other.desktop"
        path="$home/.local/bin:/usr/bin:/bin"
    else
        path="/usr/bin:/bin"
    fi
    before="$(tree)"

    said="$(PATH="$path" "$source_dir/packaging/install.sh" "$build" "$home/.local")" || fail "install: $said"
    case $round in
        fresh) [[ "$said" == *"$home/.local/bin is not on your PATH"* ]] || fail "$round: not said off the PATH: $said" ;;
        *) [[ "$said" == *"$home/.local/bin is on your PATH"* ]] || fail "$round: not said on the PATH: $said" ;;
    esac
    [[ "$said" == *"$home/.vst3/KVARN.vst3"* && "$said" == *"$home/.local/share/applications/kvarn.desktop"* ]] ||
        fail "$round: not said where: $said"
    # Twice, as a player updating does; the second install's list still names what the first made.
    PATH="$path" "$source_dir/packaging/install.sh" "$build" "$home/.local" >/dev/null

    entry="$home/.local/share/applications/kvarn.desktop"
    exec_line="$(grep '^Exec=' "$entry")"
    [ "$exec_line" = "Exec=$home/.local/bin/KVARN %f" ] || fail "$round: $exec_line"
    [ "$(env -i PATH=/usr/bin:/bin "$home/.local/bin/KVARN" --version)" = "KVARN 1.0.0" ] || fail "$round: the entry's program does not run"
    [ -f "$home/.lv2/KVARN.lv2/manifest.ttl" ] && [ -d "$home/.vst3/KVARN.vst3/Contents" ] || fail "$round: no bundles"
    grep -q kvarn "$home/.local/share/applications/mimeinfo.cache" || fail "$round: the desktop does not know it"

    said="$(PATH="$path" "$source_dir/packaging/uninstall.sh" "$home/.local")" || fail "uninstall: $said"
    [[ "$said" == *"sounds"*"are kept"* ]] || fail "$round: $said"
    after="$(tree)"
    if [ $round = fresh ]; then
        [ "$before" = "$after" ] || fail "$round: the uninstall left: $(diff <(echo "$before") <(echo "$after"))"
    else
        # The other program's entry is still known; the database of applications is written again.
        extra="$(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | grep -v '^> ./.local/share/applications/mimeinfo.cache ' || true)"
        [ -z "$extra" ] || fail "$round: $extra"
        ! grep -rqi kvarn "$home/.local" || fail "$round: KVARN is still named in $(grep -rli kvarn "$home/.local")"
    fi
done

# Nothing to remove is said, and is no success.
if "$source_dir/packaging/uninstall.sh" "$home/.local" 2>/dev/null; then fail "a second uninstall succeeded"; fi
echo "install and uninstall round trip: ok"
