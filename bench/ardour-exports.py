#!/usr/bin/env python3
"""How reliably headless Ardour exports a session with KVARN in it, beside peer instruments.

Makes one session per instrument (KVARN as LV2 and as VST3, and the peers mda JX10 and ZynAddSubFX
as LV2; on request also an empty session and a MIDI track without an instrument), each one MIDI
track playing one A4 from 0.5 s to 1.5 s of a 3 s session, then exports them over and over with
ardour7-export, the instruments taking turns, a few exports at a time. Each export is counted as one of:
  ok      exit status 0 and a 3 s stereo file whose every sample is clean
  abort   the exporter died of a signal or said that the C library found its heap damaged
  hang    the exporter still ran after --timeout seconds and was killed
  bad     exit status 0, but a sample is not finite, beyond the instrument's bound, or not silent
          before the note (the note starts at frame 24000; up to 10 ms before it counts as early),
          or the note is not heard
  early   exit status 0 and clean samples, but the note sounds before its time; the first frame
          with sound of every export is listed too, so that a note early or late by less than an
          instrument's attack shows as well
  empty   exit status 0 and no samples (an overloaded exporter now and then does this)
  failed  any other exit status, or a file of the wrong shape
Prints a table, the rates of aborts and hangs with their 95 % intervals and Fisher's exact test of
each KVARN format against the peers together, and keeps the exporter's output of every export that
was not ok in LOGS/<instrument>-<number>.txt (with the threads' stacks of a hung one, when gdb is
there), and the file of a bad one beside it.

Each session's programs see LV2_PATH naming one folder that holds its instrument's bundle alone
(--lv2-path own, the default), as a host started for one plug-in's folder does; there Ardour 7.3's
export aborts far more often than with Debian's whole folder of bundles (--lv2-path system), with
every instrument alike, and a comparison of instruments is only fair when all of them see the same.

  bench/ardour-exports.py [--count N] [--jobs J] [--build DIR] [--only NAME,...] [--logs DIR]
                          [--lv2-path own|system]

Needs Ardour 7 (setup.sh's test packages) and Debian's mda-lv2 and zynaddsubfx-lv2 for the peers.
"""
import argparse
import collections
import concurrent.futures
import math
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "tests", "hosts", "ardour.lua")
LUA = "/usr/bin/ardour7-lua"
EXPORT = "/usr/bin/ardour7-export"
SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
RATE = 48000
FRAMES = 3 * RATE
NOTE_AT = RATE // 2
EARLY = RATE // 100  # sound this close before the note is a note played early, not a bad sample
# A display no X server can ever answer on: nothing can exist below /dev/null. With DISPLAY unset,
# a framework plug-in would fall back to :0 and might meet some other program's server.
NO_DISPLAY = "/dev/null/no-display:0"

# Each instrument in its own session, home and plug-in path. bound: the largest magnitude it may
# give; build: the build folder its bundle comes from (--build), or None for Debian's peers.
Subject = collections.namedtuple("Subject", "format plugin bound build")
# "none": a session without a track, so the export is silence; it shows what Ardour does alone.
# "track": the same note on a MIDI track without an instrument: Ardour's track and region alone.
SUBJECTS = {
    "kvarn-lv2": Subject("lv2", "KVARN", 0.92, ""),
    "kvarn-vst3": Subject("vst3", "KVARN", 0.92, ""),
    "mda-jx10": Subject("lv2", "MDA JX10", 8.0, None),
    "zynaddsubfx": Subject("lv2", "ZynAddSubFX", 8.0, None),
    "no-instrument": Subject("lv2", "none", 0.0, None),
    "no-plugin": Subject("lv2", "track", 0.0, None),
}
# The bundles in /usr/lib/lv2 that a subject's session is made from, and the Debian packages that
# bring them: the peers, and Ardour's own synthesizer, which makes the track without an instrument.
PEER_PACKAGES = {"mda-jx10": ("mda.lv2", "mda-lv2"), "zynaddsubfx": ("ZynAddSubFX.lv2", "zynaddsubfx-lv2"),
                 "no-plugin": ("reasonablesynth.lv2", "ardour-lv2-plugins")}
SYSTEM_LV2 = "/usr/lib/lv2"
DEFAULT_SUBJECTS = "kvarn-lv2,kvarn-vst3,mda-jx10,zynaddsubfx"

# What glibc prints when it finds its heap damaged, before it aborts.
HEAP_WORDS = ("free():", "malloc():", "double free", "corrupted", "malloc_consolidate", "realloc():")


def environment(home, lv2_path):
    env = dict(os.environ)
    env.update(HOME=home, LV2_PATH=lv2_path, DISPLAY=NO_DISPLAY, LD_LIBRARY_PATH="/usr/lib/ardour7")
    return env


def run(command, env, timeout):
    """(status, output, seconds); status None when it was killed after timeout seconds."""
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        output, _ = process.communicate(timeout=timeout)
        status = process.returncode
    except subprocess.TimeoutExpired:
        # Where every thread of a hung program stands, for its log (the wrapper scripts exec it).
        stacks = b""
        if shutil.which("gdb"):
            stacks = subprocess.run(["gdb", "-p", str(process.pid), "-batch", "-ex", "thread apply all bt 25"],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL).stdout
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        output += b"\n--- threads when killed ---\n" + stacks
        status = None
    return status, output.decode("utf-8", "replace"), time.monotonic() - start


def midi_file(path):
    """One A4, velocity 100, from beat 1 to beat 3 at 1920 ticks a beat (120 BPM: 0.5 s to 1.5 s)."""
    def delta(ticks):
        out = [ticks & 0x7F]
        ticks >>= 7
        while ticks:
            out.insert(0, 0x80 | (ticks & 0x7F))
            ticks >>= 7
        return bytes(out)

    track = delta(1920) + bytes([0x90, 69, 100]) + delta(3840) + bytes([0x80, 69, 0]) + delta(0) + b"\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 1920) + b"MTrk" + struct.pack(">I", len(track)) + track)


def add_note(folder, name, track):
    """Sets the session range to 3 s and, when there is a track, puts the note's MIDI file into the
    session as a region of its playlist (Ardour's Lua cannot make a MIDI region)."""
    session_file = os.path.join(folder, name + ".ardour")
    tree = ET.parse(session_file)
    root = tree.getroot()
    ET.SubElement(root.find("Locations"), "Location", {
        "id": "900004", "name": "session", "start": "a0", "end": "a%d" % (3 * 282240000),
        "flags": "IsSessionRange", "locked": "0", "timestamp": "0"})
    if track:
        interchange = os.path.join(folder, "interchange")
        midifiles = os.path.join(interchange, os.listdir(interchange)[0], "midifiles")
        os.makedirs(midifiles, exist_ok=True)
        midi_file(os.path.join(midifiles, "note.mid"))

        def region(identity, whole):
            return ET.Element("Region", {
                "name": "note", "id": identity, "type": "midi", "whole-file": whole, "position": "b0",
                "start": "b0", "length": "b15360@b0", "sync-position": "b0", "ancestral-start": "b0",
                "ancestral-length": "b0@b0", "muted": "0", "opaque": "1", "layering-index": "0", "layer": "0",
                "stretch": "1", "shift": "1", "source-0": "900001", "master-source-0": "900001"})

        ET.SubElement(root.find("Sources"), "Source",
                      {"name": "note.mid", "type": "midi", "flags": "", "id": "900001", "origin": ""})
        root.find("Regions").append(region("900002", "1"))
        playlists = [p for p in root.find("Playlists") if p.get("type") == "midi"]
        if len(playlists) != 1:
            raise RuntimeError("%s: %d MIDI playlists, one expected" % (folder, len(playlists)))
        playlists[0].append(region("900003", "0"))
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)


def read_wav(path):
    """The float samples of a 32-bit float WAV, interleaved, and its channel count and rate."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] not in (b"RIFF", b"RF64") or data[8:12] != b"WAVE":
        raise ValueError("not a WAV file")
    at, channels, rate, samples = 12, 0, 0, None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            code, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if code == 0xFFFE:
                code = struct.unpack("<H", body[24:26])[0]
            if code != 3 or bits != 32:
                raise ValueError("not 32-bit float (format %d, %d bits)" % (code, bits))
        elif tag == b"data":
            samples = struct.unpack("<%df" % (len(body) // 4), body[:len(body) // 4 * 4])
        at += 8 + size + (size & 1)
    if samples is None:
        raise ValueError("no data chunk")
    return samples, channels, rate


def judge(status, output, wav, subject):
    """(outcome, reason, the first frame with sound or None) of one export."""
    if status is None:
        return "hang", "killed after the timeout", None
    if status < 0 or any(word in output for word in HEAP_WORDS):
        return "abort", "signal %d" % -status if status < 0 else "status %d after a heap error" % status, None
    if status != 0:
        return "failed", "exit status %d" % status, None
    try:
        samples, channels, rate = read_wav(wav)
    except (OSError, ValueError, struct.error) as e:
        return "failed", "no readable file: %s" % e, None
    if len(samples) == 0:
        return "empty", "no samples", None
    if channels != 2 or rate != RATE or len(samples) != 2 * FRAMES:
        return "failed", "%d channels, %d Hz, %d frames" % (channels, rate, len(samples) // max(channels, 1)), None
    onset = None
    for i, x in enumerate(samples):
        frame, channel = divmod(i, 2)
        if x != x or abs(x) == float("inf") or abs(x) > subject.bound or (frame < NOTE_AT - EARLY and abs(x) > 1e-4):
            return "bad", "frame %d channel %d holds %r" % (frame, channel, x), None
        if onset is None and abs(x) > 1e-4:
            onset = frame
    if subject.bound > 0 and max(abs(x) for x in samples[2 * NOTE_AT:]) < 0.01:
        return "bad", "the note is not heard", onset
    if onset is not None and onset < NOTE_AT:
        return "early", "sound from frame %d, the note is at %d" % (onset, NOTE_AT), onset
    return "ok", "", onset


class Bench:
    def __init__(self, args):
        self.args = args
        self.root = tempfile.mkdtemp(prefix="kvarn-exports-")
        self.subjects = {name: s._replace(build=args.build if s.build == "" else s.build)
                         for name, s in SUBJECTS.items() if name in args.only}
        self.counts = {s: {} for s in self.subjects}
        self.seconds = {s: 0.0 for s in self.subjects}
        self.onsets = {s: collections.Counter() for s in self.subjects}
        self.lock = threading.Lock()
        self.lv2 = {name: self.lv2_path(name) for name in self.subjects}
        os.makedirs(args.logs, exist_ok=True)

    def lv2_path(self, name):
        """What LV2_PATH names for a subject's programs. "system": the folder of KVARN's bundle and
        Debian's folder of every LV2 bundle. "own": one folder that holds the subject's bundle alone
        (KVARN's build folder, or a folder with a link to the peer's bundle; an empty one for the
        session without a track), as for a host started with LV2_PATH naming one plug-in's folder.
        Then lilv also loads none of the LV2 specifications and none of Ardour's own plug-ins, which
        changes how Ardour lays out its memory and brings out its own export faults more often."""
        subject = self.subjects[name]
        kvarn = os.path.join(subject.build, "KVARN_artefacts", "Release", "LV2") if subject.build is not None else None
        if self.args.lv2_path == "system":
            return ":".join(([kvarn] if kvarn and subject.format == "lv2" else []) + [SYSTEM_LV2])
        if kvarn:
            return kvarn
        folder = os.path.join(self.root, "lv2", name)
        os.makedirs(folder)
        bundle = PEER_PACKAGES.get(name, (None, None))[0]
        if bundle:
            os.symlink(os.path.join(SYSTEM_LV2, bundle), os.path.join(folder, bundle))
        return folder

    def scan(self, home, subject):
        """The headless programs find a VST3 only in the scanner's cache, keyed by its path in ~/.vst3."""
        if subject.format != "vst3":
            return
        bundle = os.path.join(subject.build, "KVARN_artefacts", "Release", "VST3", "KVARN.vst3")
        os.makedirs(os.path.join(home, ".vst3"), exist_ok=True)
        link = os.path.join(home, ".vst3", "KVARN.vst3")
        if not os.path.islink(link):
            os.symlink(os.path.abspath(bundle), link)
        status, output, _ = run([SCANNER, "-f", link], environment(home, SYSTEM_LV2), 120)
        if status != 0:
            sys.exit("the VST3 scan failed:\n" + output)

    def prepare(self):
        for name, subject in self.subjects.items():
            home, folder = os.path.join(self.root, "homes", name), os.path.join(self.root, "sessions", name)
            os.makedirs(home)
            self.scan(home, subject)
            env = environment(home, self.lv2[name])
            # Ardour 7.3 now and then fails to make a track by itself (a port it says exists, a
            # throw); a fresh try in a fresh folder goes through.
            for attempt in range(3):
                shutil.rmtree(folder, ignore_errors=True)
                status, output, _ = run([LUA, SCRIPT, "create", folder, "s", subject.format, subject.plugin], env, 120)
                if status == 0 and "SAVED" in output:
                    break
            else:
                sys.exit("%s: the session could not be made in 3 tries:\n%s" % (name, output))
            add_note(folder, "s", subject.plugin != "none")
            # Opened and saved once, so that Ardour writes the region in its own way.
            status, output, _ = run([LUA, SCRIPT, "read", folder, "s", subject.format], env, 120)
            if status != 0:
                sys.exit("%s: the session with the note did not open:\n%s" % (name, output))

    def worker_folders(self, worker, name):
        """Each worker exports from copies of its own of each session and home."""
        base = os.path.join(self.root, "worker-%d" % worker)
        home, folder = os.path.join(base, "homes", name), os.path.join(base, "sessions", name)
        if not os.path.isdir(folder):
            shutil.copytree(os.path.join(self.root, "sessions", name), folder, symlinks=True)
            shutil.copytree(os.path.join(self.root, "homes", name), home, symlinks=True)
            self.scan(home, self.subjects[name])
        return base, home, folder

    def export(self, job):
        number, subject = job
        worker = int(threading.current_thread().name.rsplit("_", 1)[-1])
        base, home, folder = self.worker_folders(worker, subject)
        wav = os.path.join(base, "out.wav")
        if os.path.exists(wav):
            os.remove(wav)
        status, output, seconds = run([EXPORT, "-b", "float", "-o", wav, folder, "s"],
                                      environment(home, self.lv2[subject]), self.args.timeout)
        outcome, reason, onset = judge(status, output, wav, self.subjects[subject])
        with self.lock:
            self.counts[subject][outcome] = self.counts[subject].get(outcome, 0) + 1
            self.seconds[subject] += seconds
            if onset is not None:
                self.onsets[subject][onset] += 1
            if outcome != "ok":
                log = os.path.join(self.args.logs, "%s-%d" % (subject, number))
                with open(log + ".txt", "w") as f:
                    f.write("%s: %s\n\n%s" % (outcome, reason, output))
                if outcome in ("bad", "early"):
                    shutil.copyfile(wav, log + ".wav")
                print("%s #%d: %s (%s)" % (subject, number, outcome, reason), flush=True)
            done = sum(sum(c.values()) for c in self.counts.values())
            if done % 200 == 0:
                print("%d exports done" % done, flush=True)

    def run(self):
        # The instruments take turns, in a shuffled order each round, so that whatever else the
        # machine does falls on all of them alike.
        jobs = []
        for number in range(self.args.count):
            order = list(self.subjects)
            random.shuffle(order)
            jobs += [(number, s) for s in order]
        with concurrent.futures.ThreadPoolExecutor(self.args.jobs) as pool:
            for future in [pool.submit(self.export, job) for job in jobs]:
                future.result()

    def report(self):
        outcomes = ("ok", "abort", "hang", "bad", "early", "empty", "failed")
        print("\n%-13s %7s " % ("instrument", "exports") + " ".join("%7s" % o for o in outcomes) + "  abort rate  s/export")
        for s in self.subjects:
            c = self.counts[s]
            total = sum(c.values())
            print("%-13s %7d " % (s, total) + " ".join("%7d" % c.get(o, 0) for o in outcomes)
                  + "  %9.2f%%  %8.2f" % (100.0 * c.get("abort", 0) / max(total, 1), self.seconds[s] / max(total, 1)))
        self.compare()
        # Each instrument sounds first at the same frame every time, its own attack after the note;
        # an export whose note came early or late shows here, whatever the attack.
        print("\nfirst sound (frame: exports), the note at %d" % NOTE_AT)
        for s in self.subjects:
            if self.onsets[s]:
                print("%-13s %s" % (s, ", ".join("%d: %d" % item for item in sorted(self.onsets[s].items()))))

    def compare(self):
        """Each rate of aborts and hangs with its 95 % interval, and each KVARN format against the peers
        taken together: Fisher's exact test's two-sided p, the chance of a difference at least this
        large between the formats and the peers if all of them aborted (or hung) at one rate."""
        peers = [s for s, subject in self.subjects.items() if subject.build is None and subject.bound > 0]
        for outcome in ("abort", "hang"):
            print("\n%s rate, 95 %% interval" % outcome)
            for s in self.subjects:
                low, high = wilson(self.counts[s].get(outcome, 0), sum(self.counts[s].values()))
                print("%-13s %6.2f%% .. %5.2f%%" % (s, 100 * low, 100 * high))
            if not peers:
                continue
            peer_hits = sum(self.counts[s].get(outcome, 0) for s in peers)
            peer_total = sum(sum(self.counts[s].values()) for s in peers)
            for s, subject in self.subjects.items():
                if subject.build is not None:
                    hits, total = self.counts[s].get(outcome, 0), sum(self.counts[s].values())
                    print("%-13s %d of %d beside the peers' %d of %d: p = %.3g" % (
                        s, hits, total, peer_hits, peer_total, fisher(hits, total, peer_hits, peer_total)))


def wilson(hits, total, z=1.96):
    """The Wilson score interval of a proportion, which stays within 0..1 and holds for a count of 0."""
    if total == 0:
        return 0.0, 1.0
    p = hits / total
    centre = (p + z * z / (2 * total)) / (1 + z * z / total)
    half = z * math.sqrt(p * (1 - p) / total + z * z / (4 * total * total)) / (1 + z * z / total)
    return max(0.0, centre - half), min(1.0, centre + half)


def fisher(a, n, b, m):
    """Two-sided p of Fisher's exact test for a of n against b of m: the summed chance, given the
    a + b hits in all, of every split no likelier than the one seen."""
    hits = a + b

    def chance(x):
        return math.exp(math.lgamma(hits + 1) - math.lgamma(x + 1) - math.lgamma(hits - x + 1)
                        + math.lgamma(n + m - hits + 1) - math.lgamma(n - x + 1) - math.lgamma(m - hits + x + 1)
                        - math.lgamma(n + m + 1) + math.lgamma(n + 1) + math.lgamma(m + 1))

    seen = chance(a)
    splits = range(max(0, hits - m), min(hits, n) + 1)
    return min(1.0, sum(chance(x) for x in splits if chance(x) <= seen * (1 + 1e-7)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--count", type=int, default=100, help="exports of each instrument (default 100)")
    parser.add_argument("--jobs", type=int, default=4, help="exports at a time (default 4)")
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"), help="the build folder (default build)")
    parser.add_argument("--only", default=DEFAULT_SUBJECTS,
                        help="instruments, of: %s (default %s)" % (", ".join(SUBJECTS), DEFAULT_SUBJECTS))
    parser.add_argument("--timeout", type=float, default=120.0, help="seconds before an export counts as hung")
    parser.add_argument("--logs", default="ardour-exports-logs", help="folder for the output of exports not ok")
    parser.add_argument("--lv2-path", choices=("own", "system"), default="own",
                        help="LV2_PATH of each session: a folder of its instrument's bundle alone (default), "
                             "or KVARN's folder and %s" % SYSTEM_LV2)
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()
    args.only = args.only.split(",")
    args.build = os.path.abspath(args.build)
    unknown = [s for s in args.only if s not in SUBJECTS]
    if unknown:
        parser.error("unknown instrument %s" % ", ".join(unknown))
    for program in (LUA, EXPORT, SCANNER):
        if not os.path.exists(program):
            sys.exit("%s is missing: install Ardour 7 (./setup.sh test installs it)" % program)
    for name in args.only:
        bundle, package = PEER_PACKAGES.get(name, (None, None))
        if bundle and not os.path.isdir(os.path.join(SYSTEM_LV2, bundle)):
            sys.exit("%s is missing: install Debian's %s" % (name, package))

    bench = Bench(args)
    try:
        bench.prepare()
        start = time.monotonic()
        try:
            bench.run()
        finally:
            # What was counted, also when the run is interrupted.
            bench.report()
            print("%.0f s in all, %d at a time" % (time.monotonic() - start, args.jobs))
    finally:
        if args.keep:
            print("scratch folder kept: " + bench.root)
        else:
            shutil.rmtree(bench.root, ignore_errors=True)


if __name__ == "__main__":
    main()
