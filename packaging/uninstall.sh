#!/usr/bin/env bash
# Removes what packaging/install.sh put into PREFIX and into ~/.vst3 and ~/.lv2, as its list
# PREFIX/share/kvarn/installed names it, and the folders it made once they are empty. The player's
# sounds and settings are no part of the install and stay.
# Usage: packaging/uninstall.sh PREFIX
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 PREFIX" >&2
    exit 2
fi
prefix="$1"
[[ "$prefix" = /* ]] || prefix="$PWD/$prefix"
manifest="$prefix/share/kvarn/installed"
if [ ! -f "$manifest" ]; then
    echo "uninstall: no KVARN installed in $prefix (there is no $manifest; an install made before" \
        "installs kept that list leaves none: install again, then uninstall)" >&2
    exit 1
fi

files=()
folders=()
while IFS= read -r line; do
    case "${line:0:2}" in
        "f ") files+=("${line:2}") ;;
        "d ") folders+=("${line:2}") ;;
    esac
done <"$manifest"

for file in "${files[@]}"; do
    rm -f "$file"
done

made() { # folder: whether the install made it
    local folder
    for folder in "${folders[@]}"; do
        [ "$folder" = "$1" ] && return 0
    done
    return 1
}

# The databases of types and of applications are written again without KVARN; where the install
# made them and nothing else is left in them, they go as a whole.
mime="$prefix/share/mime"
if [ -d "$mime" ]; then
    if made "$mime" && [ -z "$(ls -A "$mime/packages" 2>/dev/null)" ]; then
        rm -rf "$mime"
    elif command -v update-mime-database >/dev/null; then
        update-mime-database "$mime"
    fi
fi
applications="$prefix/share/applications"
if [ -d "$applications" ]; then
    if made "$applications" && [ -z "$(find "$applications" -mindepth 1 ! -name mimeinfo.cache -print -quit)" ]; then
        rm -f "$applications/mimeinfo.cache"
    elif command -v update-desktop-database >/dev/null; then
        update-desktop-database "$applications"
    fi
fi

# The deepest folders first; one that holds something else now is kept.
kept=()
while IFS= read -r folder; do
    [ -d "$folder" ] || continue
    rmdir "$folder" 2>/dev/null || kept+=("$folder")
done < <(printf '%s\n' "${folders[@]}" | awk '{ print length($0) "\t" $0 }' | sort -rn | cut -f2-)

echo "Removed KVARN from $prefix, $HOME/.vst3 and $HOME/.lv2 (${#files[@]} files)."
for folder in "${kept[@]}"; do
    echo "Kept $folder: it holds files that are not KVARN's."
done
echo "Your sounds (*.kvarn, in ~/Documents/KVARN by default) and settings (~/.config/KVARN.settings,"
echo "~/Tolvbit/GJUTERIET.settings) are kept."
