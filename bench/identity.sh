#!/usr/bin/env bash
# Whether two builds give the same output, byte for byte (of a WAV its samples, the header aside):
# every built-in sound and a heavy hand-made one through kvarn-render at 44.1, 48 and 96 kHz in
# blocks of 1, 37 and 512 samples, on each copy of the engine's code, and faceplate pictures
# through kvarn-snapshot in both languages, at a few sizes and states.
#
#   bench/identity.sh [--phrase-only] NEW OLD [COPY ...]
#
# Each render plays two inputs: kvarn-render's demo phrase, and a phrase of the script's own from a
# MIDI file (a held note, a legato one over it, pitch bend, the mod wheel, a short high note and a
# low one held into its release). Builds older than the sorted demo phrase played it out of time
# order at blocks above one sample: compare with those with --phrase-only.
#
# NEW and OLD are build folders (their bin/ holds the tools) or folders holding the tools
# themselves. The copies default to baseline, avx2 and avx512; each is asked of both builds
# (KVARN_ENGINE_COPY; builds older than it knew only KVARN_BASELINE, for the baseline), and a
# build that cannot choose renders with its own. Prints what differs and a count; exits 1 when anything differs.
set -euo pipefail

# The faceplate is drawn on an X server of the script's own.
if [ -z "${KVARN_IDENTITY_DISPLAY:-}" ]; then
    KVARN_IDENTITY_DISPLAY=1 exec xvfb-run -a -s "-screen 0 2400x1600x24" "$0" "$@"
fi

inputs=(demo phrase)
if [ "${1:-}" = --phrase-only ]; then
    inputs=(phrase)
    shift
fi
if [ $# -lt 2 ]; then
    echo "usage: $0 [--phrase-only] NEW OLD [COPY ...]" >&2
    exit 2
fi

tools() { # folder: the one holding kvarn-render
    if [ -x "$1/bin/kvarn-render" ]; then echo "$1/bin"; else echo "$1"; fi
}
new="$(tools "$1")"
old="$(tools "$2")"
shift 2
copies=("$@")
[ ${#copies[@]} -gt 0 ] || copies=(baseline avx2 avx512)
for dir in "$new" "$old"; do
    for tool in kvarn-render kvarn-snapshot; do
        [ -x "$dir/$tool" ] || { echo "$0: no $tool in $dir" >&2; exit 2; }
    done
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"
printf '\x4d\x54\x68\x64\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0\x4d\x54\x72\x6b\x00\x00\x00\x42\x00\xff\x51\x03\x07\xa1\x20\x00\x90\x30\x64\x81\x70\xb0\x01\x5a\x81\x70\x90\x37\x46\x78\x80\x30\x00\x64\xe0\x00\x60\x81\x48\xe0\x00\x40\x81\x34\x80\x37\x00\x3c\x90\x48\x7f\x1e\x80\x48\x00\x82\x2c\xb0\x01\x00\x00\x90\x24\x28\x87\x04\x80\x24\x00\x92\x60\xff\x2f\x00' > "$work/phrase.mid"

# Loud, busy and unstable where it can be: high resonance, feedback, FM, fold and drive, a long
# echo fed back hard, fast LFOs and a cell set in every row of the matrix.
heavy=(--set shape\ a=0.3 --set shape\ b=0.35 --set sub=0.6 --set noise=0.25 --set fm=0.8 --set ring=0.5
    --set fold=0.9 --set drive=1 --set cutoff=0.75 --set res=0.98 --set feedback=0.95 --set drift=0.8
    --set r25=0.7 --set r26=0.95 --set r27=0.7 --set width=1 --set level=1 --set r22=0.95 --set r23=0.9
    --set x=0.8 --set y=0.2 --set glide=0.3 --set r32=0.08 --set r36=-0.7 --set r41=0.6 --set r47=-0.5
    --set r50=0.5 --set r58=0.7 --set r61=-0.9 --set r67=0.3 --set r69=-0.4 --set r75=0.6 --set r76=0.5
    --set r84=0.5 --set r95=0.9)

compared=0
differed=0
same() { # label, file, file
    compared=$((compared + 1))
    if ! cmp -s "$2" "$3"; then
        differed=$((differed + 1))
        echo "differs: $1"
    fi
}

# A WAV's samples: its bytes after the header, whose layout differs between builds (the float
# format chunk's 18 bytes and the fact chunk came later) while the samples must not.
samples() { # file
    local at=12 name size
    while :; do
        name="$(dd if="$1" bs=1 skip="$at" count=4 2>/dev/null)"
        size="$(od -An -tu4 -j $((at + 4)) -N4 "$1" | tr -d ' ')"
        [ "$name" = data ] && break
        [ -n "$size" ] || { cat "$1"; return; }
        at=$((at + 8 + size + size % 2))
    done
    tail -c +$((at + 9)) "$1"
}

# A render's stderr without the line naming the sound it plays.
quiet() { grep -v '^sound: ' >&2 || true; }

sameSamples() { # label, file, file
    samples "$2" > "$2.samples"
    samples "$3" > "$3.samples"
    same "$1" "$2.samples" "$3.samples"
    rm -f "$2.samples" "$3.samples"
}

# Each built-in sound by its name folded ("kol/gryning"), which every build takes alike; the
# meaning of a number changed (the faceplate's numbers, where it once was the index).
mapfile -t soundNames < <("$new/kvarn-render" --list-sounds | tail -n +2 \
    | sed -E 's/^[0-9]+ +[0-9]+ +//; s/ +(Original \/ Original|Sub bass \/ Subbas)$//; s/ //g')

copyEnv() { # copy: the environment that asks for it
    if [ "$1" = baseline ]; then
        echo "KVARN_ENGINE_COPY=baseline KVARN_BASELINE=1"
    else
        echo "KVARN_ENGINE_COPY=$1"
    fi
}

for copy in "${copies[@]}"; do
    read -r -a environment <<< "$(copyEnv "$copy")"
    for sound in "${!soundNames[@]}" heavy; do
        if [ "$sound" = heavy ]; then options=("${heavy[@]}"); else options=(--sound "${soundNames[$sound]}"); fi
        for rate in 44100 48000 96000; do
            for block in 1 37 512; do
                for input in "${inputs[@]}"; do
                    name="$copy-$sound-$rate-$block-$input"
                    midi=()
                    [ "$input" = demo ] || midi=("$work/phrase.mid")
                    env "${environment[@]}" "$new/kvarn-render" "${options[@]}" --rate "$rate" --block "$block" "${midi[@]}" "$work/new-$name.wav" 2> >(quiet) &
                    env "${environment[@]}" "$old/kvarn-render" "${options[@]}" --rate "$rate" --block "$block" "${midi[@]}" "$work/old-$name.wav" 2> >(quiet) &
                    wait
                    sameSamples "render $name" "$work/new-$name.wav" "$work/old-$name.wav"
                    rm -f "$work/new-$name.wav" "$work/old-$name.wav"
                done
            done
        done
    done
done

pictures=(
    "--width 795"
    "--width 1060 --english"
    "--width 2120"
    "--size 1400x900 --english"
    "--width 1060 --sound torrdocka --hover 12"
    "--width 1060 --sound kol/rost --english --hover 40"
    "--width 1060 --note 48"
    "--width 2120 --sound kallstart --note 60 --english"
)
for copy in "${copies[@]}"; do
    read -r -a environment <<< "$(copyEnv "$copy")"
    for i in "${!pictures[@]}"; do
        read -r -a options <<< "${pictures[$i]}"
        env "${environment[@]}" "$new/kvarn-snapshot" "${options[@]}" "$work/new.png"
        env "${environment[@]}" "$old/kvarn-snapshot" "${options[@]}" "$work/old.png"
        same "snapshot $copy ${pictures[$i]}" "$work/new.png" "$work/old.png"
    done
done

echo "$compared compared, $differed differed"
[ "$differed" -eq 0 ]
