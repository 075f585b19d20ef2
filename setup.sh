#!/usr/bin/env bash
# KVARN developer and user entry point. Installs what the build needs with apt-get, configures,
# builds, then does what was asked. The commands are listed by usage() below; run the script
# without a command to see them.
set -euo pipefail

caller="$PWD"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"
jobs="${KVARN_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# What building the instrument needs: the standalone, the plug-ins, the tools and their manual pages.
packages=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libgl-dev
    fonts-dejavu-core
    lv2-dev
    libjack-jackd2-dev help2man
)

# What an install registers the sound files' type with (the databases of types and applications).
desktop_packages=(shared-mime-info desktop-file-utils)

# What the developers' builds add: the tests' and benchmarks' libraries, an X server for the tests
# and lilv's tools.
dev_packages=(libgtest-dev googletest libbenchmark-dev xvfb xauth lilv-utils)

# What only the test suite uses besides: a JACK server, X tools to drive the standalone (setxkbmap
# for its keyboard layouts), the desktop entry validator and what a desktop asks a file's type with,
# a DAW to load the plug-ins into, lilv and XTEST for the LV2 tests' own host, and sox to read the
# renderer's WAV files as others do.
test_packages=("${dev_packages[@]}" jackd2 xdotool x11-utils x11-xkb-utils "${desktop_packages[@]}" xdg-utils
    libglib2.0-bin ardour liblilv-dev libxtst-dev sox)

# What making the Debian package uses.
deb_packages=(debhelper dpkg-dev lintian)

# What the PipeWire check runs: a desktop's sound server with its ALSA, PulseAudio and JACK faces,
# a D-Bus session, jalv, and the JACK and X tools that drive and watch the programs.
pipewire_packages=(pipewire pipewire-bin wireplumber pipewire-pulse pipewire-alsa pipewire-jack dbus-daemon jalv
    jackd2 xvfb xdotool)

install_packages() {
    local missing=()
    for p in "$@"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# The tests and benchmarks are built unless a later argument says otherwise (play and install leave
# them out, as they do the packages only they need).
configure_and_build() { # dir, extra cmake args...
    local dir="$1"; shift
    cmake -S . -B "$dir" -G Ninja -DKVARN_TESTS=ON -DKVARN_BENCH=ON "$@"
    cmake --build "$dir" --parallel "$jobs"
}

# Folders made for one run, removed however the script ends: success, a failing step under
# set -e, or an interrupt.
scratch=()
remove_scratch() {
    [ ${#scratch[@]} -eq 0 ] || rm -rf "${scratch[@]}"
}
trap remove_scratch EXIT

# Stops the script unless a command's argument is a whole number above 0.
require_count() { # command, argument's name, value
    if ! [[ "$3" =~ ^[1-9][0-9]*$ ]]; then
        echo "$1: $2 is a whole number above 0, not '$3'" >&2
        exit 2
    fi
}

run_ctest() { # dir, extra ctest args...
    local dir="$1"; shift
    # Tests run with a throw-away home, so they never touch the real user's settings or plug-ins.
    local home
    home="$(mktemp -d)"
    scratch+=("$home")
    HOME="$home" xvfb-run -a -s "-screen 0 2400x1600x24" \
        ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" "$@"
}

fuzz_seconds=600 # a fuzz run's default length: ten minutes
stress_count=20000 # a stress run's default number of sequences a format

usage() {
    cat <<USAGE
Usage: ./setup.sh COMMAND [ARGUMENTS]
  play [FILE.kvarn]    build the standalone alone and start it (with that sound file)
  test                 build and run the whole test suite (exits non-zero on any failure)
  install              build, then install the VST3 and LV2 bundles into ~/.vst3 and ~/.lv2
                       and the standalone and tools into PREFIX (default ~/.local)
  uninstall            remove what install put (PREFIX as for install); sounds and settings stay
  deb                  build the Debian package build-deb/kvarn_VERSION_ARCH.deb and lint it
  deb-check            build the package, install it with dpkg for a moment, check that hosts
                       and the programs find it in the system's folders, then purge it
  jack-starts [N]      start the standalone N times (default 50) amid short-lived JACK clients,
                       each start checked to hear MIDI
  asan                 the test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
  tsan                 the concurrency tests and the stress host built with ThreadSanitizer
  fuzz NAME [SECONDS]  run the libFuzzer target NAME (state, midi) for SECONDS (default $fuzz_seconds)
  stress [COUNT]       play COUNT random sequences of host calls on each plug-in format (default
                       $stress_count); KVARN_STRESS_SEED=S replays one, KVARN_STRESS_FIRST=S starts there
  bench                build and run the quick benchmarks (Google Benchmark options pass through)
  soak                 build and run the one-hour soak benchmark alone
  peers [OPTIONS]      build the LV2 bundle and time it against peer LV2 instruments on one core:
                       each one's cost over KVARN's, min/median/max over interleaved runs
  format [COMMIT]      clang-format the C++ lines changed since COMMIT (default HEAD)
  pipewire [CASE...]   build the standalone and the LV2, then play them on a private PipeWire and
                       check what reaches its sink (cases: alsa jack restart jalv; default all)
KVARN_JOBS=N limits the parallel compile and test jobs (default: all cores).
USAGE
}

if [ $# -eq 0 ]; then
    usage
    exit 0
fi
command="$1"
shift

case "$command" in
    play)
        # A window needs a display: say so before anything is installed or built.
        if [ -z "${DISPLAY:-}" ]; then
            echo "play: no display; set DISPLAY or run it in a desktop session" >&2
            exit 1
        fi
        if [[ "$DISPLAY" =~ ^:([0-9]+)(\.[0-9]+)?$ ]] && [ ! -S "/tmp/.X11-unix/X${BASH_REMATCH[1]}" ]; then
            echo "play: no X server answers on DISPLAY=$DISPLAY" >&2
            exit 1
        fi
        install_packages "${packages[@]}"
        # Only the standalone is built: not the plug-ins, the tools or the tests.
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVARN_TESTS=OFF -DKVARN_BENCH=OFF
        cmake --build build --parallel "$jobs" --target KVARN_Standalone
        exec build/KVARN_artefacts/Release/Standalone/KVARN "$@"
        ;;
    test)
        install_packages "${packages[@]}" "${test_packages[@]}"
        configure_and_build build -DCMAKE_BUILD_TYPE=Release
        run_ctest build "$@"
        ;;
    install)
        install_packages "${packages[@]}" "${desktop_packages[@]}"
        # Only what gets installed is built: the plug-ins, the standalone and the tools.
        products=(KVARN_VST3 KVARN_LV2 KVARN_Standalone kvarn-render kvarn-snapshot kvarn-manuals kvarn-desktop)
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKVARN_TESTS=OFF -DKVARN_BENCH=OFF
        cmake --build build --parallel "$jobs" --target "${products[@]}"
        # A relative PREFIX means relative to where the command was given, not to this folder.
        prefix="${PREFIX:-$HOME/.local}"
        [[ "$prefix" = /* ]] || prefix="$caller/$prefix"
        packaging/install.sh build "$prefix" --strip
        ;;
    uninstall)
        prefix="${PREFIX:-$HOME/.local}"
        [[ "$prefix" = /* ]] || prefix="$caller/$prefix"
        packaging/uninstall.sh "$prefix"
        ;;
    deb)
        install_packages "${packages[@]}" "${deb_packages[@]}"
        packaging/deb.sh "$jobs"
        ;;
    deb-check)
        # Installs the package into the system's folders for a moment: not part of the test suite,
        # whose hosts would meet a second KVARN there.
        install_packages "${packages[@]}" "${deb_packages[@]}" lilv-utils ardour
        packaging/deb.sh "$jobs"
        packaging/deb-check.sh build-deb/kvarn_*_"$(dpkg --print-architecture)".deb
        ;;
    jack-starts)
        starts="${1:-50}"
        require_count jack-starts N "$starts"
        install_packages "${packages[@]}" "${test_packages[@]}"
        configure_and_build build -DCMAKE_BUILD_TYPE=Release
        # The test program itself, as ctest would run it but with no time limit, in a home of its own.
        home="$(mktemp -d)"
        scratch+=("$home")
        HOME="$home" KVARN_JACK_STARTS="$starts" xvfb-run -a -s "-screen 0 2400x1600x24" \
            build/bin/kvarn-tests --gtest_filter=StandaloneJack.HearsMidiAfterEveryStartAmidShortLivedClients
        ;;
    asan)
        install_packages "${packages[@]}" "${test_packages[@]}"
        configure_and_build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DKVARN_SANITIZE=address,undefined -DKVARN_BENCH=OFF
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            run_ctest build-asan "$@"
        ;;
    tsan)
        install_packages "${packages[@]}" "${test_packages[@]}"
        configure_and_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DKVARN_SANITIZE=thread -DKVARN_BENCH=OFF -DKVARN_HOST_TESTS=ON
        # The concurrency tests, and the stress host's sequences with their racing loads; the
        # suppressions name races inside the framework's LV2 host, which is only the tests' host.
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$here/tests/hosts/tsan.supp" \
            run_ctest build-tsan -R "Concurrency|RandomHostCalls" "$@"
        ;;
    fuzz)
        name="${1:-}"; seconds="${2:-$fuzz_seconds}"
        if [ -z "$name" ] || [ ! -f "tests/fuzz/$name.cpp" ]; then
            targets="$(for f in tests/fuzz/*.cpp; do basename "$f" .cpp; done | paste -sd ' ')"
            echo "fuzz: ${name:+no fuzz target tests/fuzz/$name.cpp; }name one of: $targets" >&2
            exit 2
        fi
        require_count fuzz SECONDS "$seconds"
        install_packages "${packages[@]}" "${dev_packages[@]}" clang libclang-rt-14-dev
        CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DKVARN_FUZZ=ON -DKVARN_TESTS=OFF -DKVARN_BENCH=OFF
        # Only the fuzz target: the plug-in formats and tools add nothing to fuzz.
        cmake --build build-fuzz --parallel "$jobs" --target fuzz-"$name"
        # New inputs go into the first folder; committed seeds in tests/fuzz/corpus/NAME are only read.
        corpus=(build-fuzz/corpus-"$name")
        [ -d "tests/fuzz/corpus/$name" ] && corpus+=("tests/fuzz/corpus/$name")
        mkdir -p "${corpus[0]}" build-fuzz/findings-"$name"
        echo "Fuzzing $name for $seconds seconds"
        exec build-fuzz/bin/fuzz-"$name" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix=build-fuzz/findings-"$name"/ "${corpus[@]}"
        ;;
    stress)
        count="${1:-$stress_count}"
        require_count stress COUNT "$count"
        install_packages "${packages[@]}" "${test_packages[@]}"
        configure_and_build build -DCMAKE_BUILD_TYPE=Release
        # A new stretch of seeds each run unless one is given; each format in a process of its own,
        # with a throw-away home and no display (the host tests then take one no X server answers
        # on, and the plug-ins' framework finds none to connect to).
        export KVARN_STRESS_COUNT="$count"
        export KVARN_STRESS_FIRST="${KVARN_STRESS_FIRST:-$(( (RANDOM << 15 | RANDOM) + 1 ))}"
        home="$(mktemp -d)"
        scratch+=("$home")
        if [ -n "${KVARN_STRESS_SEED:-}" ]; then
            echo "Stress: sequence $KVARN_STRESS_SEED on each format"
        else
            echo "Stress: $count sequences on each format from seed $KVARN_STRESS_FIRST"
        fi
        status=0
        pids=()
        for format in VST3 LV2; do
            HOME="$home" env -u DISPLAY build/bin/kvarn-host-tests --gtest_filter="*RandomHostCalls*/$format" &
            pids+=($!)
        done
        for pid in "${pids[@]}"; do
            wait "$pid" || status=1
        done
        exit $status
        ;;
    bench)
        install_packages "${packages[@]}" "${dev_packages[@]}"
        configure_and_build build -DCMAKE_BUILD_TYPE=Release
        # Everything but the soak; a filter given here replaces this one.
        build/bin/kvarn-bench --benchmark_filter=-Soak "$@"
        ;;
    soak)
        install_packages "${packages[@]}" "${dev_packages[@]}"
        configure_and_build build -DCMAKE_BUILD_TYPE=Release
        build/bin/kvarn-bench --benchmark_filter=Soak "$@"
        ;;
    peers)
        # The peers are Debian's packages, installed for this comparison only; amsynth's LV2 is
        # not among them, and joins when one is installed. The host is our own (bench/peers).
        install_packages "${packages[@]}" "${dev_packages[@]}" liblilv-dev mda-lv2 synthv1-lv2 zynaddsubfx-lv2
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
        cmake --build build --parallel "$jobs" --target KVARN_LV2
        c++ -std=c++17 -O2 -o build/bin/kvarn-peers bench/peers/kvarn-peers.cpp $(pkg-config --cflags --libs lilv-0)
        peers=(http://synthv1.sourceforge.net/lv2 http://zynaddsubfx.sourceforge.net http://drobilla.net/plugins/mda/JX10)
        amsynth=http://code.google.com/p/amsynth/amsynth
        lv2ls | grep -xF "$amsynth" >/dev/null && peers+=("$amsynth")
        # One core, the same phrase for all, every run interleaved; mono modes where a peer has a
        # port for them. Options given here are added (say -d 30 -n 11).
        pin=()
        command -v taskset >/dev/null && pin=(taskset -c "$(($(nproc) > 1 ? 1 : 0))")
        "${pin[@]}" build/bin/kvarn-peers -c glide=0.55 -c keyboard_mode=1 -c DEF1_MONO=1 -c DEF2_MONO=1 -d 10 -n 7 "$@" \
            build/KVARN_artefacts/Release/LV2/KVARN.lv2 "${peers[@]}"
        ;;
    pipewire)
        install_packages "${packages[@]}" "${pipewire_packages[@]}"
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
        cmake --build build --parallel "$jobs" --target KVARN_Standalone KVARN_LV2
        exec tests/pipewire/check.sh build "$@"
        ;;
    format)
        install_packages clang-format
        # Only the lines changed since COMMIT (default HEAD), committed or not.
        git clang-format --force --extensions cpp,h "$@"
        ;;
    help | -h | --help)
        usage
        ;;
    *)
        echo "unknown command '$command'" >&2
        usage >&2
        exit 2
        ;;
esac
