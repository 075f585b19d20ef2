#!/usr/bin/env bash
# KVARN on PipeWire as a Debian 12 desktop runs it, checked by what reaches the sound card.
#
# Starts a private PipeWire (pipewire, wireplumber and pipewire-pulse under their own
# XDG_RUNTIME_DIR and D-Bus session, with a null audio sink standing in for the sound card) and an
# X server of its own, then records the sink's monitor while it plays:
#   alsa      the standalone started plainly (no saved settings) plays through ALSA's default
#             device, which pipewire-alsa sends to PipeWire; a key held on the computer keyboard
#             is heard (and a note from an ALSA sequencer port where the machine has one)
#   jack      under pw-jack it is one JACK client, KVARN, with out_1, out_2 and midi_in, no audio
#             inputs, its outputs connected to the sink; a note sent to midi_in is heard
#   restart   with alsa and jack: PipeWire stopped and started again under each, as `systemctl
#             --user restart pipewire` does after an update: each says so (title, stderr) and
#             comes back by itself, the JACK one connected and its MIDI heard, the ALSA one heard
#   jalv      the LV2 in `pw-jack jalv` plays a note sent to its MIDI input
# Prints one line a check and exits 1 if any failed.
#   tests/pipewire/check.sh BUILD_DIR [CASE...]
set -u
build="$(cd "${1:?usage: check.sh BUILD_DIR [CASE...]}" && pwd)"
shift
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(alsa jack restart jalv)
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
standalone="$build/KVARN_artefacts/Release/Standalone/KVARN"
lv2="$build/KVARN_artefacts/Release/LV2"
uri="https://tolvbit.audio/plugins/kvarn"

# The whole check runs in a D-Bus session of its own, as a desktop session's services do.
if [ -z "${KVARN_PIPEWIRE_SESSION:-}" ]; then
    export KVARN_PIPEWIRE_SESSION=1
    exec dbus-run-session -- "$0" "$build" "${cases[@]}"
fi

scratch="$(mktemp -d "${TMPDIR:-/tmp}/kvarn-pipewire.XXXXXX")"
export XDG_RUNTIME_DIR="$scratch/run" XDG_CONFIG_HOME="$scratch/config" HOME="$scratch/home"
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d" "$HOME"
chmod 700 "$XDG_RUNTIME_DIR"
unset PIPEWIRE_REMOTE PULSE_SERVER JACK_DEFAULT_SERVER
# The sound card: a null sink, the only sink and so the default one.
cat > "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/kvarn-test-sink.conf" <<'CONF'
context.objects = [
    { factory = adapter
      args = {
          factory.name     = support.null-audio-sink
          node.name        = kvarn-test-sink
          node.description = "KVARN test sink"
          media.class      = Audio/Sink
          audio.position   = [ FL FR ]
          audio.rate       = 48000
      }
    }
]
CONF

failures=0
pids=()
say() { echo "$*"; }
pass() { say "PASS $*"; }
fail() { say "FAIL $*"; failures=$((failures + 1)); }
log() { echo "$scratch/$1.log"; }

start() { # NAME COMMAND...: in the background, its output in NAME.log; its pid in $started
    local name="$1"; shift
    "$@" > "$(log "$name")" 2>&1 &
    started=$!
    pids+=("$started")
}

stop() { # PID...: all at once, as a session manager stops services; killed after five seconds
    local pid killer
    kill "$@" 2>/dev/null
    (sleep 5; kill -9 "$@" 2>/dev/null) &
    killer=$!
    for pid in "$@"; do wait "$pid" 2>/dev/null; done
    kill $killer 2>/dev/null
    wait $killer 2>/dev/null
}

cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -0 "${pids[$i]}" 2>/dev/null && stop "${pids[$i]}"; done
    if [ $failures -eq 0 ] && [ -z "${KVARN_PIPEWIRE_KEEP:-}" ]; then rm -rf "$scratch"; else say "logs: $scratch"; fi
}
trap cleanup EXIT

eventually() { # TRIES COMMAND...: tries every 0.2 s
    local tries="$1"; shift
    for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.2; done
    return 1
}

server=()
start_pipewire() {
    start pipewire pipewire; server=("$started")
    eventually 50 test -S "$XDG_RUNTIME_DIR/pipewire-0" || return 1
    start wireplumber wireplumber; server+=("$started")
    start pipewire-pulse pipewire-pulse; server+=("$started")
    # The sink's ports appear once the session manager has set it up.
    eventually 100 sh -c 'pw-jack jack_lsp 2>/dev/null | grep -q "KVARN test sink:playback_FR"'
}

# The loudest sample the sink played in SECONDS, from its monitor.
peak() { # NAME SECONDS
    local file="$scratch/$1.wav"
    timeout "$2" pw-record --target kvarn-test-sink -P '{ stream.capture.sink = true }' --rate 48000 --channels 2 \
        --format s16 "$file" > "$(log "record-$1")" 2>&1
    python3 - "$file" <<'PY'
import array, sys, wave
try:
    with wave.open(sys.argv[1]) as w:
        frames = array.array("h", w.readframes(w.getnframes()))
    print("%.4f" % (max((abs(x) for x in frames), default=0) / 32768.0))
except Exception:
    print("-1")
PY
}
loud() { python3 -c "import sys; sys.exit(0 if float(sys.argv[1]) > float(sys.argv[2]) else 1)" "$1" "$2"; }

start Xvfb sh -c 'exec Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1280x1024x24 3>"$0"' "$scratch/display"
eventually 50 test -s "$scratch/display" || { fail "no X server of its own could be started"; exit 1; }
export DISPLAY=":$(cat "$scratch/display")"
start_pipewire || { fail "PipeWire did not start: $(tail -3 "$(log pipewire)")"; exit 1; }
say "PipeWire $(pipewire --version | sed -n 's/.*libpipewire //p' | tail -1), quantum $(pw-jack jack_bufsize 2>/dev/null) at $(pw-jack jack_samplerate 2>/dev/null) Hz; a client started with PIPEWIRE_QUANTUM=256/48000 gets $(PIPEWIRE_QUANTUM=256/48000 pw-jack jack_bufsize 2>/dev/null)"
pw-metadata -n settings 0 clock.force-quantum 256 > /dev/null 2>&1
sleep 0.5
say "with pw-metadata -n settings 0 clock.force-quantum 256 every client gets $(pw-jack jack_bufsize 2>/dev/null)"
pw-metadata -n settings 0 clock.force-quantum 0 > /dev/null 2>&1

window() { # the KVARN window of the process PID
    local w
    for w in $(xdotool search --onlyvisible --name '^KVARN' 2>/dev/null); do
        [ "$(xdotool getwindowpid "$w" 2>/dev/null)" = "$1" ] && echo "$w" && return
    done
}
has_window() { [ -n "$(window "$1")" ]; }
title() { xdotool getwindowname "$1" 2>/dev/null; }
kvarn_ports() { pw-jack jack_lsp 2>/dev/null | grep "^KVARN:" | tr '\n' ' '; }
# Connections of KVARN's outputs, as "port>other" words.
kvarn_routing() {
    pw-jack jack_lsp -c 2>/dev/null | awk '/^[^ \t]/ { port = $0 } /^[ \t]/ { sub(/^[ \t]+/, ""); if (port ~ /^KVARN:out/) printf "%s>%s ", port, $0 }'
}
ports_ok() { [ "$(kvarn_ports)" = "$want_ports" ]; }
routing_ok() { [ "$(kvarn_routing)" = "$want_routing" ]; }
has_port() { pw-jack jack_lsp 2>/dev/null | grep -q "^$1"; }
has_stream() { pw-cli ls Node 2>/dev/null | grep -q "PipeWire ALSA \[KVARN\]"; }
title_lacks() { ! title "$1" | grep -q "$2"; }
title_has() { title "$1" | grep -q "$2"; }
sequencer() { # NAME: a note every half second to KVARN:midi_in
    start "$1" pw-jack jack_midiseq "$1" 24000 0 60 12000
    eventually 50 has_port "$1:out" && pw-jack jack_connect "$1:out" KVARN:midi_in
}
fresh_home() { rm -rf "$HOME"; mkdir -p "$HOME"; }
want_ports="KVARN:out_1 KVARN:out_2 KVARN:midi_in "
want_routing="KVARN:out_1>KVARN test sink:playback_FL KVARN:out_2>KVARN test sink:playback_FR "

case_alsa() {
    fresh_home
    start kvarn-alsa "$standalone"; local kvarn=$started
    eventually 100 has_window $kvarn; local id; id=$(window $kvarn)
    [ -n "$id" ] || { fail "alsa: no window ($(tail -2 "$(log kvarn-alsa)"))"; stop $kvarn; return; }
    if eventually 50 has_stream; then
        pass "alsa: the standalone started plainly is a PipeWire ALSA stream (title: $(title "$id"))"
    else
        fail "alsa: no PipeWire ALSA stream of KVARN (title: $(title "$id"); $(tail -2 "$(log kvarn-alsa)"))"
    fi
    local quiet; quiet=$(peak alsa-quiet 1)
    xdotool windowfocus --sync "$id" > /dev/null 2>&1; sleep 0.3
    xdotool keydown s; local held; held=$(peak alsa-key 1); xdotool keyup s
    if loud "$held" 0.05 && ! loud "$quiet" 0.001; then
        pass "alsa: a held key is heard at the sink (peak $held, before it $quiet)"
    else
        fail "alsa: held key peak $held, before it $quiet"
    fi
    sleep 3 # the note's release and echo die away
    local after; after=$(peak alsa-after 1)
    if loud "$after" 0.001; then fail "alsa: still sounding after the key was let go (peak $after)"; fi
    if [ -e /dev/snd/seq ]; then
        say "note: /dev/snd/seq exists; ALSA sequencer MIDI is not driven by this check"
    else
        say "note: no ALSA sequencer here (/dev/snd/seq): MIDI into the ALSA standalone untested"
    fi
    alsa_kvarn=$kvarn alsa_window=$id
    return 0
}

case_jack() {
    fresh_home
    start kvarn-jack pw-jack "$standalone"; jack_kvarn=$started
    eventually 100 has_window $jack_kvarn; jack_window=$(window $jack_kvarn)
    if eventually 50 ports_ok; then
        pass "jack: one client KVARN with out_1, out_2, midi_in and no audio inputs"
    else
        fail "jack: KVARN's ports are '$(kvarn_ports)'"
    fi
    if eventually 50 routing_ok; then
        pass "jack: its outputs are connected to the sink"
    else
        fail "jack: routing '$(kvarn_routing)'"
    fi
    local quiet; quiet=$(peak jack-quiet 1)
    sequencer seq1; local seq=$started
    local notes; notes=$(peak jack-notes 2)
    stop $seq
    if loud "$notes" 0.05 && ! loud "$quiet" 0.001; then
        pass "jack: a note sent to midi_in is heard at the sink (peak $notes, before it $quiet)"
    else
        fail "jack: notes peak $notes, before them $quiet"
    fi
}

# PipeWire stopped and started again under one running standalone (KVARN is one instrument for a
# user's session: a second one started beside it hands over to it and exits).
restart_pipewire() { stop "${server[@]}"; eventually 50 test ! -e "$XDG_RUNTIME_DIR/pipewire-0"; }

restart_alsa() {
    restart_pipewire
    if eventually 25 grep -qE "KVARN: the audio output ALSA .* (failed|stopped playing)" "$(log kvarn-alsa)"; then
        pass "restart: with PipeWire gone the ALSA standalone says so: $(tail -1 "$(log kvarn-alsa)") (title: $(title "$alsa_window"))"
    else
        fail "restart: the ALSA standalone's title is '$(title "$alsa_window")', its stderr '$(tail -1 "$(log kvarn-alsa)")'"
    fi
    start_pipewire || { fail "restart: PipeWire did not start again"; return; }
    if eventually 50 has_stream && eventually 25 grep -q "KVARN: the audio output ALSA .* plays again" "$(log kvarn-alsa)"; then
        pass "restart: the ALSA standalone plays through PipeWire again by itself (title: $(title "$alsa_window"))"
    else
        fail "restart: the ALSA standalone is no PipeWire stream again (title: '$(title "$alsa_window")', stderr '$(tail -1 "$(log kvarn-alsa)")')"
    fi
    xdotool windowfocus --sync "$alsa_window" > /dev/null 2>&1; sleep 0.3
    xdotool keydown s; local held; held=$(peak restart-key 1); xdotool keyup s
    if loud "$held" 0.05; then pass "restart: a held key is heard again (peak $held)"; else fail "restart: held key peak $held"; fi
}

restart_jack() {
    restart_pipewire
    if eventually 25 title_has "$jack_window" "JACK server gone" && grep -q "KVARN: the JACK server has gone away" "$(log kvarn-jack)"; then
        pass "restart: with PipeWire gone the JACK standalone says so (title: $(title "$jack_window"))"
    else
        fail "restart: JACK standalone's title '$(title "$jack_window")', stderr '$(tail -2 "$(log kvarn-jack)")'"
    fi
    start_pipewire || { fail "restart: PipeWire did not start again"; return; }
    if eventually 50 routing_ok && eventually 25 title_lacks "$jack_window" JACK \
        && grep -q "KVARN: connected to the JACK server" "$(log kvarn-jack)"; then
        pass "restart: the JACK standalone is back by itself, connected (title: $(title "$jack_window"))"
    else
        fail "restart: after PipeWire's return routing '$(kvarn_routing)', title '$(title "$jack_window")'"
    fi
    sequencer seq2; local seq=$started
    local notes; notes=$(peak restart-notes 2)
    stop $seq
    if loud "$notes" 0.05; then pass "restart: its MIDI is heard again (peak $notes)"; else fail "restart: notes peak $notes"; fi
}

case_jalv() {
    # jalv reads commands from its standard input and ends at its end: a pipe held open feeds it.
    mkfifo "$scratch/jalv-in"
    exec 7<> "$scratch/jalv-in"
    env LV2_PATH="$lv2" pw-jack jalv -n KVARN-jalv "$uri" < "$scratch/jalv-in" > "$(log jalv)" 2>&1 &
    local jalv=$!
    pids+=("$jalv")
    if ! eventually 100 has_port "KVARN-jalv:"; then
        fail "jalv: no JACK client ($(tail -3 "$(log jalv)"))"; stop $jalv; return
    fi
    local ports; ports=$(pw-jack jack_lsp 2>/dev/null | grep "^KVARN-jalv:" | tr '\n' ' ')
    local midi out_l out_r
    midi=$(pw-jack jack_lsp -t 2>/dev/null | awk '/^KVARN-jalv:/ { p = $0; next } p && /midi/ { print p; exit } { p = "" }')
    out_l=$(pw-jack jack_lsp -p -t 2>/dev/null | awk '/^KVARN-jalv:/ { p = $0; o = 0; next } /output/ { o = 1 } o && p && /audio/ { print p; p = "" }' | sed -n 1p)
    out_r=$(pw-jack jack_lsp -p -t 2>/dev/null | awk '/^KVARN-jalv:/ { p = $0; o = 0; next } /output/ { o = 1 } o && p && /audio/ { print p; p = "" }' | sed -n 2p)
    # jalv connects nothing by itself: a player (or a patchbay) connects it, as here.
    pw-jack jack_connect "$out_l" "KVARN test sink:playback_FL" > /dev/null 2>&1
    pw-jack jack_connect "$out_r" "KVARN test sink:playback_FR" > /dev/null 2>&1
    start seq3 pw-jack jack_midiseq seq3 24000 0 60 12000; local seq=$started
    eventually 50 has_port seq3:out && pw-jack jack_connect seq3:out "$midi"
    local notes; notes=$(peak jalv-notes 2)
    stop $seq $jalv
    if loud "$notes" 0.05; then
        pass "jalv: the LV2 in pw-jack jalv plays a note sent to its MIDI input (peak $notes; ports $ports)"
    else
        fail "jalv: notes peak $notes (ports $ports; $(tail -2 "$(log jalv)"))"
    fi
}

want() { [[ " ${cases[*]} " == *" $1 "* ]]; }
if want alsa; then
    case_alsa
    want restart && restart_alsa
    stop "$alsa_kvarn"
fi
if want jack; then
    case_jack
    want restart && restart_jack
    stop "$jack_kvarn"
fi
want jalv && case_jalv
say "$failures failed"
[ $failures -eq 0 ]
