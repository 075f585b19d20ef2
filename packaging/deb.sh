#!/usr/bin/env bash
# Builds the Debian package build-deb/kvarn_VERSION_ARCH.deb with debhelper (packaging/debian) from
# a copy of this source tree, then checks it with lintian: an error fails, the warnings and notes
# kept are the README's. Usage: packaging/deb.sh [JOBS]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
jobs="${1:-$(nproc)}"

version="$(sed -n 's/^project(KVARN VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
arch="$(dpkg --print-architecture)"
out="$here/build-deb"
tree="$out/kvarn-$version"

# The tree as committed, with the changes not yet committed, and without what git ignores (the
# build folders); the packaging folder's debian/ at its top, as debhelper expects it.
rm -rf "$tree"
mkdir -p "$tree"
git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
    [ -e "$file" ] && printf '%s\0' "$file"
done | tar -c --null -T - | tar -x -C "$tree"
cp -R packaging/debian "$tree/debian"

# The package's version is the project's; its changelog says so, dated by the last commit.
{
    echo "kvarn ($version) unstable; urgency=medium"
    echo
    echo "  * KVARN $version."
    echo
    echo " -- Tolvbit Audio <kvarn@tolvbit.audio>  $(git log -1 --format=%aD)"
} >"$tree/debian/changelog"

# The compiler cache keeps its folder although debhelper gives the build a home of its own.
if command -v ccache >/dev/null; then
    export CCACHE_DIR="${CCACHE_DIR:-$(ccache -k cache_dir)}"
fi
rm -f "$out"/kvarn_* # every earlier version too, so that one package is left to check
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -b -us -uc)

deb="$out/kvarn_${version}_$arch.deb"
echo "Checking $deb with lintian"
lintian --fail-on error --info "$deb"
echo "Built $deb"
