#!/usr/bin/env bash
# Installs a built KVARN for one user: the standalone, the tools, the desktop entry, icons, sound
# file type and manual pages into PREFIX, the plug-in bundles into ~/.vst3 and ~/.lv2. Writes the
# list of what it put, and of the folders it made, to PREFIX/share/kvarn/installed, which
# packaging/uninstall.sh reads. Says where things went and whether PREFIX/bin is on the PATH.
# Usage: packaging/install.sh BUILD_DIR PREFIX [cmake --install options, such as --strip]
set -euo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 BUILD_DIR PREFIX [cmake --install options]" >&2
    exit 2
fi
build="$1"
prefix="$2"
shift 2
[[ "$prefix" = /* ]] || prefix="$PWD/$prefix"
artefacts="$build/KVARN_artefacts/Release"
manifest="$prefix/share/kvarn/installed"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT

# What cmake's install puts, learnt from an install into a scratch folder first.
DESTDIR="$stage" cmake --install "$build" --prefix "$prefix" "$@" >/dev/null
paths=()
while IFS= read -r -d '' file; do
    paths+=("${file#"$stage"}")
done < <(find "$stage$prefix" \( -type f -o -type l \) -print0)
paths+=("$manifest")

# Each bundle is wholly the install's, its folders too.
bundles=()
for bundle in VST3/KVARN.vst3:.vst3 LV2/KVARN.lv2:.lv2; do
    from="$artefacts/${bundle%%:*}"
    to="$HOME/${bundle##*:}/$(basename "$from")"
    if [ ! -d "$from" ]; then
        echo "install: no $from; build the plug-ins first" >&2
        exit 1
    fi
    bundles+=("$from:$to")
    while IFS= read -r -d '' file; do
        paths+=("$to${file#"$from"}")
    done < <(find "$from" -mindepth 1 -print0)
    paths+=("$to")
done

# The folders that do not exist yet are the install's to remove again; an earlier install's list
# keeps what it made.
declare -A made=()
if [ -f "$manifest" ]; then
    while IFS= read -r line; do
        [ "${line:0:2}" = "d " ] && made["${line:2}"]=1
    done <"$manifest"
fi
for path in "${paths[@]}"; do
    folder="$(dirname "$path")"
    while [ "$folder" != / ] && [ ! -e "$folder" ]; do
        made["$folder"]=1
        folder="$(dirname "$folder")"
    done
done
for entry in "${bundles[@]}"; do
    to="${entry##*:}"
    made["$to"]=1
    while IFS= read -r -d '' folder; do
        made["$to${folder#"${entry%%:*}"}"]=1
    done < <(find "${entry%%:*}" -mindepth 1 -type d -print0)
done

cmake --install "$build" --prefix "$prefix" "$@" >/dev/null

# Each bundle is copied beside its final place, then moved in, so a host scanning the folder never
# meets half a bundle, and a failed copy leaves the old one in place.
for entry in "${bundles[@]}"; do
    from="${entry%%:*}"
    to="${entry##*:}"
    mkdir -p "$(dirname "$to")"
    partial="$(dirname "$to")/.$(basename "$to").partial"
    rm -rf "$partial"
    cp -R "$from" "$partial"
    rm -rf "$to"
    mv "$partial" "$to"
done

mkdir -p "$(dirname "$manifest")"
{
    for path in "${paths[@]}"; do
        [ -d "$path" ] && [ ! -L "$path" ] || printf 'f %s\n' "$path"
    done
    for folder in "${!made[@]}"; do
        printf 'd %s\n' "$folder"
    done | sort
} >"$manifest.new"
mv "$manifest.new" "$manifest"

echo "Installed KVARN:"
echo "  programs      $prefix/bin: KVARN (and kvarn), kvarn-render, kvarn-snapshot"
echo "  desktop menu  $prefix/share/applications/kvarn.desktop, starting $prefix/bin/KVARN"
echo "  sound files   *.kvarn opened with KVARN ($prefix/share/mime/packages/kvarn.xml)"
echo "  manual pages  $prefix/share/man/man1"
echo "  plug-ins      $HOME/.vst3/KVARN.vst3 and $HOME/.lv2/KVARN.lv2"
case ":$PATH:" in
    *":$prefix/bin:"* | *":$prefix/bin/:"*)
        echo "$prefix/bin is on your PATH: type kvarn to start it." ;;
    *)
        echo "$prefix/bin is not on your PATH: the desktop's menu starts KVARN all the same."
        if [ "$prefix" = "$HOME/.local" ]; then
            echo "Debian's usual ~/.profile adds it at your next login, now that it exists; until then type $prefix/bin/kvarn"
        else
            echo "Add it to type kvarn in a terminal: export PATH=\"$prefix/bin:\$PATH\""
        fi
        ;;
esac
echo "To remove it again: ./setup.sh uninstall${PREFIX:+ (with PREFIX=$PREFIX)}"
