#!/usr/bin/env bash
# Installs the Debian package with dpkg, checks that it works from the system's folders, and
# purges it again, however the checks end: lv2ls and Ardour find both plug-ins, the programs run
# from /usr/bin, and after the purge not one of the package's files, and no mention of KVARN in the
# desktop's databases, is left. The package stays installed only for the few seconds the checks
# take, since other programs on the machine (hosts scanning /usr/lib/lv2) would find it meanwhile.
# Usage: packaging/deb-check.sh build-deb/kvarn_VERSION_ARCH.deb   (as root)
set -euo pipefail

if [ $# -ne 1 ] || [ ! -f "$1" ]; then
    echo "usage: $0 PACKAGE.deb" >&2
    exit 2
fi
deb="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
if dpkg -s kvarn >/dev/null 2>&1; then
    echo "deb-check: kvarn is installed already; purge it first (dpkg --purge kvarn)" >&2
    exit 2
fi

scratch="$(mktemp -d)"
files="$scratch/files"
failed=0
check() { # what, command...: runs the command, saying what it checks and whether it held
    local what="$1"; shift
    if "$@" >"$scratch/out" 2>&1; then
        echo "ok    $what"
    else
        echo "FAIL  $what"
        sed 's/^/      /' "$scratch/out" | tail -20
        failed=1
    fi
}
purge() {
    if dpkg -s kvarn >/dev/null 2>&1; then
        dpkg --purge kvarn >"$scratch/purge" 2>&1 || { cat "$scratch/purge"; failed=1; }
    fi
}
trap 'purge; rm -rf "$scratch"' EXIT

# Every path the package brings, read from the package itself.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/$' >"$files"

# Those that were there before (the folders it shares with other packages) may stay.
while IFS= read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then echo "$path"; fi
done <"$files" >"$scratch/before"

echo "Installing $deb"
dpkg -i "$deb"

# Hosts and programs with a home of their own and no display, as a new user would start them.
home="$scratch/home"
mkdir -p "$home"
as_user() { env -i PATH=/usr/bin:/bin HOME="$home" "$@"; }

check "lv2ls lists KVARN from /usr/lib/lv2" \
    sh -c 'env -i PATH=/usr/bin:/bin LV2_PATH=/usr/lib/lv2 lv2ls | grep -qx https://tolvbit.audio/plugins/kvarn'
check "KVARN --version runs from /usr/bin" sh -c '[ "$(env -i PATH=/usr/bin:/bin KVARN --version)" = "KVARN 1.0.0" ]'
check "kvarn-render renders a WAV from /usr/bin" as_user kvarn-render --seconds 1 "$scratch/demo.wav"
check "the WAV holds a second of stereo" sh -c "[ \$(stat -c %s '$scratch/demo.wav') -gt 384000 ]"
check "kvarn-snapshot draws the faceplate from /usr/bin" as_user kvarn-snapshot "$scratch/face.png"
check "man kvarn-render finds its page" sh -c 'man -w kvarn-render | grep -q /usr/share/man/man1/kvarn-render.1.gz'
check "the desktop entry starts /usr/bin/KVARN" grep -qx 'Exec=/usr/bin/KVARN %f' /usr/share/applications/kvarn.desktop
check "*.kvarn files are known as KVARN sounds" \
    sh -c 'grep -q "application/x-kvarn-sound:\*.kvarn" /usr/share/mime/globs2'

# Ardour's VST3 scanner reads the bundle in the system folder into its cache; its Lua host then
# lists both formats from the system folders.
scanner="$(ls /usr/lib/ardour*/ardour-vst3-scanner 2>/dev/null | head -1)"
lua="$(ls /usr/bin/ardour*-lua 2>/dev/null | head -1)"
if [ -n "$scanner" ] && [ -n "$lua" ]; then
    ardour_lib="$(dirname "$scanner")"
    check "Ardour's VST3 scanner reads /usr/lib/vst3/KVARN.vst3" \
        sh -c "env -i PATH=/usr/bin:/bin HOME='$home' LD_LIBRARY_PATH='$ardour_lib' timeout 60 '$scanner' -f /usr/lib/vst3/KVARN.vst3 &&
            grep -l 'name=\"KVARN\"' '$home'/.cache/ardour*/vst/*.v3i"
    cat >"$scratch/list.lua" <<'LUA'
AudioEngine:set_backend ("None (Dummy)", "", "")
assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")
for p in ARDOUR.LuaAPI.list_plugins ():iter () do
	if p.name == "KVARN" then
		local format = p.type == ARDOUR.PluginType.LV2 and "LV2" or (p.type == ARDOUR.PluginType.VST3 and "VST3" or "other")
		print ("FOUND", format, p.path)
	end
end
LUA
    env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY=:99999 LD_LIBRARY_PATH="$ardour_lib" \
        timeout 120 "$lua" "$scratch/list.lua" >"$scratch/ardour" 2>&1 || true
    check "Ardour lists KVARN as an LV2 plug-in" grep -q '^FOUND LV2 ' "$scratch/ardour"
    check "Ardour lists KVARN as a VST3 plug-in from /usr/lib/vst3" grep -q '^FOUND VST3 /usr/lib/vst3/KVARN.vst3/' "$scratch/ardour"
    grep FOUND "$scratch/ardour" | sed 's/^/      /' || true
else
    echo "FAIL  Ardour is not installed (ardour-vst3-scanner, ardour*-lua)"
    failed=1
fi

echo "Purging kvarn"
dpkg --purge kvarn
left() {
    local path found=0
    while IFS= read -r path; do
        if { [ -e "$path" ] || [ -L "$path" ]; } && ! grep -qxF "$path" "$scratch/before"; then
            echo "left: $path"
            found=1
        fi
    done <"$files"
    grep -rl -i kvarn /usr/share/mime /usr/share/applications 2>/dev/null && found=1
    [ -e /var/lib/dpkg/info/kvarn.list ] && echo "left: dpkg's list of kvarn's files" && found=1
    return $found
}
check "the purge leaves none of the package's files, nor KVARN in the desktop's databases" left
check "dpkg knows no kvarn" sh -c '! dpkg -s kvarn'

if [ $failed -ne 0 ]; then
    echo "deb-check: some checks failed" >&2
    exit 1
fi
echo "deb-check: the package installs, works from the system's folders and purges cleanly"
