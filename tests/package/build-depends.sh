#!/usr/bin/env bash
# The Debian package builds from the packages setup.sh installs for a build: every one of them is
# in packaging/debian/control's Build-Depends, and nothing else is, but debhelper.
# Usage: build-depends.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
setup="$(sed -n '/^packages=(/,/^)/p' "$source_dir/setup.sh" | sed '1d;$d' | tr -s ' \n' '\n' | grep -v '^$' | grep -v '^build-essential$' | sort)"
control="$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$source_dir/packaging/debian/control" | sed '$d' |
    sed 's/^Build-Depends://' | tr ',' '\n' | sed 's/([^)]*)//; s/[[:space:]]//g' | grep -v '^$' |
    grep -v '^debhelper-compat$' | sort)"
if [ "$setup" != "$control" ]; then
    echo "setup.sh's packages and the Build-Depends differ (< setup.sh, > control):" >&2
    diff <(echo "$setup") <(echo "$control") >&2 || true
    exit 1
fi
echo "Build-Depends are setup.sh's packages"
