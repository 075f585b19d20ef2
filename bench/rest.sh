#!/usr/bin/env bash
# The standalone at rest: the share of one core its process takes, with its window open at a given
# width and nothing played, on an X server of its own (Xvfb) and a JACK server of its own (the dummy
# driver, 48 kHz, 256-frame periods) so that the audio thread runs as with a sound card.
#
#   bench/rest.sh [--seconds S] [--rounds N] [--width W]... STANDALONE...
#
# Each round measures every standalone given at every width in turn (interleaved, so that the
# machine's other load falls on all alike) over S seconds (default 60) from /proc/PID/stat, and
# prints the process's share of a core and, per thread, its share and its wake-ups a second
# (voluntary context switches). Defaults: 1 round, widths 1060 and 2120.
set -euo pipefail

seconds=60
rounds=1
widths=()
programs=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --rounds) rounds="$2"; shift 2 ;;
        --width) widths+=("$2"); shift 2 ;;
        -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
        *) programs+=("$1"); shift ;;
    esac
done
[ ${#programs[@]} -gt 0 ] || { echo "usage: bench/rest.sh [--seconds S] [--rounds N] [--width W]... STANDALONE..." >&2; exit 2; }
[ ${#widths[@]} -gt 0 ] || widths=(1060 2120)
for tool in Xvfb jackd xdotool; do
    command -v "$tool" >/dev/null || { echo "bench/rest.sh: $tool is missing (./setup.sh test installs it)" >&2; exit 2; }
done

scratch="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 2600x1800x24 3>"$scratch/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$scratch/display")"
export JACK_DEFAULT_SERVER="kvarn-rest-$$"
jackd --no-realtime -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
pids+=($!)
jack_wait --wait --timeout 10 >/dev/null 2>&1 || true
ticks_per_second="$(getconf CLK_TCK)"

# Ticks of user and system time, and voluntary context switches, of a process or thread folder.
ticks() { awk '{ print $14 + $15 }' "$1/stat"; }
switches() { awk '/^voluntary_ctxt_switches/ { print $2 }' "$1/status"; }

measure() { # program, width
    local home="$scratch/home"
    rm -rf "$home"; mkdir -p "$home"
    HOME="$home" "$1" >/dev/null 2>&1 &
    local pid=$!
    pids+=("$pid") # stopped by the cleanup too, should the script end early
    local window=""
    for _ in $(seq 100); do
        window="$(xdotool search --onlyvisible --name '^KVARN' 2>/dev/null | head -1)" && [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || { echo "  $1: no window"; kill "$pid"; return; }
    # The window's width is the faceplate's (the title bar is the window manager's; there is none).
    xdotool windowsize "$window" "$2" "$(( $2 * 690 / 1060 + 28 ))"
    xdotool mousemove 5 1790 # the pointer away from the faceplate, which lights what it hovers
    sleep 3
    declare -A threadTicks threadSwitches
    for t in /proc/$pid/task/*; do threadTicks[$t]=$(ticks "$t"); threadSwitches[$t]=$(switches "$t"); done
    local before; before=$(ticks "/proc/$pid")
    sleep "$seconds"
    local after; after=$(ticks "/proc/$pid")
    local shown; shown="$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { print $2 }')"
    echo "  $1 at $2 ($shown): $(echo "scale=2; ($after - $before) * 100 / $ticks_per_second / $seconds" | bc) % of a core"
    for t in /proc/$pid/task/*; do
        [ -n "${threadTicks[$t]:-}" ] || continue
        local used=$(( $(ticks "$t") - threadTicks[$t] )) woke=$(( $(switches "$t") - threadSwitches[$t] ))
        printf '    %-22s %6s %% %6s wake-ups/s\n' "$(cat "$t/comm")" "$(echo "scale=2; $used * 100 / $ticks_per_second / $seconds" | bc)" \
            "$(( woke / seconds ))"
    done
    kill -INT "$pid"
    wait "$pid" 2>/dev/null || true
}

for round in $(seq "$rounds"); do
    echo "round $round"
    for width in "${widths[@]}"; do
        for program in "${programs[@]}"; do
            measure "$program" "$width"
        done
    done
done
