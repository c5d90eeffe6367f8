"""A JACK server of the test's own, recordings of it, and what is heard in them.

The server runs the dummy driver (no sound card), under a name of its own so that parallel test
runs and anyone else's server never meet. Recordings are read from the 32-bit float WAV files that
jack_capture writes, and measured in plain Python: note onsets from the short-time level, pitch from
autocorrelation refined on the spectrum, chord partials as spectrum peaks, dropouts as runs of exact
zeros."""

import math
import os
import shutil
import signal
import struct
import subprocess
import time
import wave
from array import array

from xscreen import Failure, read_display_number, stop_display

RATE = 48000
PERIOD = 256


def note_frequency(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def cents(frequency, reference):
    return 1200.0 * math.log2(frequency / reference)


def clean_environment(work):
    """A throwaway home and runtime folder: nothing of the user's settings, sound servers or
    plugin folders reaches the programs under test."""
    home = os.path.join(work, "home")
    runtime = os.path.join(work, "runtime")
    os.makedirs(os.path.join(home, ".config"), exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    with open(os.path.join(work, "pulse.conf"), "w") as f:
        f.write("autospawn = no\n")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_RUNTIME_DIR=runtime, PULSE_CLIENTCONFIG=os.path.join(work, "pulse.conf"),
               JACK_NO_START_SERVER="1", JACK_NO_AUDIO_RESERVATION="1")
    for name in ("LV2_PATH", "VST3_PATH", "JACK_DEFAULT_SERVER", "DISPLAY"):
        env.pop(name, None)
    return env


def require_tools(*tools):
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        raise Failure("setup: %s missing (scripts/install-deps.sh installs them)" % ", ".join(missing))


def start_display(session, size="1280x1024"):
    """A virtual X display of the session's own, set as its DISPLAY. Every program linked with the
    framework opens a display when it starts, :0.0 when none is named, so a program left without
    one would share whatever display another test put there and die when that one goes away."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size + "x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_fd)
    try:
        session.env["DISPLAY"] = ":" + read_display_number(read_fd)
    except Failure:
        stop_display(xvfb)
        raise
    return xvfb


def server_answers(session):
    """Whether the server named in the session's JACK_DEFAULT_SERVER is running."""
    probe = subprocess.run(["jack_wait", "--check"], env=session.env, capture_output=True, text=True)
    return "running" in probe.stdout and "not running" not in probe.stdout


def start_server(session, work, tag, sync=True):
    """Starts jackd with the dummy driver under a name of this test's own and waits until it
    answers. By default the server is synchronous: a client that is late delays the dummy clock
    instead of leaving a gap in the graph, so a loaded machine cannot put dropouts into the
    recording that the instrument did not make. A synchronous server also waits for a client that
    was killed, and hangs the next one that opens; a test that kills its clients asks for an
    ordinary server (sync=False).

    The machine's servers share a registry of eight entries, which a server frees only when it
    ends cleanly (the session ends it with SIGTERM). An entry left by a server that was killed is
    taken back by the next server of the same name, so the names come from a small fixed set per
    test: one held by a live server (a parallel run) is skipped. The semaphores a server leaves for
    clients that were killed are named after it and its clients, so they are reused the same way
    instead of piling up."""
    for slot in range(4):
        name = "tromboxel-%s-%d" % (tag, slot)
        session.env["JACK_DEFAULT_SERVER"] = name
        if server_answers(session):
            continue  # a parallel run's server
        log = os.path.join(work, "jackd.log")
        server = session.start(["jackd", "--name", name] + (["--sync"] if sync else []) +
                               ["--no-realtime", "-d", "dummy", "-r", str(RATE), "-p", str(PERIOD)],
                               log, stop_signal=signal.SIGTERM)
        deadline = time.time() + 20
        while time.time() < deadline:
            if server.poll() is not None:
                break
            if server_answers(session):
                time.sleep(0.2)
                if server.poll() is None:  # ours, not one that beat it to the name
                    return name
            time.sleep(0.1)
        else:
            raise Failure("server: jackd %s did not answer within 20 s: %s" % (name, tail(log)))
        with open(log, errors="replace") as f:
            if "already active" not in f.read() or "Too many servers" in tail(log):
                raise Failure("server: jackd exited with status %d: %s" % (server.returncode, tail(log)))
    raise Failure("server: every server name of this test is taken by a running server")


def ports(session, *flags):
    result = subprocess.run(["jack_lsp"] + list(flags), env=session.env, capture_output=True, text=True)
    return [line.strip() for line in result.stdout.splitlines() if line.strip()]


def wait_for_ports(session, wanted, timeout, step, what):
    deadline = time.time() + timeout
    while time.time() < deadline:
        present = ports(session)
        if all(p in present for p in wanted):
            return
        time.sleep(0.2)
    raise Failure("%s: %s did not appear within %.0f s; the server has: %s"
                  % (step, what, timeout, ", ".join(ports(session)) or "no ports"))


def connect(session, source, destination):
    result = subprocess.run(["jack_connect", source, destination], env=session.env, capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure("capture: jack_connect %s %s failed: %s" % (source, destination, result.stderr.strip()))


def start_capture(session, work, sources, seconds):
    """jack_capture records the given ports into a float WAV for a fixed time, connecting them
    itself; returns the process and the file, once the recording has begun."""
    path = os.path.join(work, "capture.wav")
    args = ["jack_capture", "--daemon", "--recording-time", str(seconds), "--channels", str(len(sources))]
    for port in sources:
        args += ["--port", port]
    process = session.start(args + [path], os.path.join(work, "capture.log"))
    deadline = time.time() + 15
    while time.time() < deadline:
        if process.poll() is not None:
            raise Failure("capture: jack_capture exited with status %d before recording: %s"
                          % (process.returncode, tail(os.path.join(work, "capture.log"))))
        # The header is written at once; data follows as soon as the ports are connected.
        if os.path.exists(path) and os.path.getsize(path) > 8192:
            return process, path
        time.sleep(0.05)
    raise Failure("capture: jack_capture wrote nothing within 15 s")


def finish_capture(process, path, seconds):
    try:
        process.wait(timeout=seconds + 30)
    except subprocess.TimeoutExpired:
        raise Failure("capture: jack_capture did not finish its %.1f s recording" % seconds)
    if process.returncode != 0:
        raise Failure("capture: jack_capture exited with status %d" % process.returncode)
    return read_wav(path)


def juce_base64(data):
    """The framework's own base-64 form of a memory block: its size, a dot, then six bits per
    character taken from the lowest bits up."""
    table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
    chars = (len(data) * 8 + 5) // 6
    out = []
    # Three bytes hold exactly four characters' bits.
    for i in range(0, len(data), 3):
        v = int.from_bytes(data[i:i + 3], "little")
        out += [table[v & 63], table[(v >> 6) & 63], table[(v >> 12) & 63], table[(v >> 18) & 63]]
    return "%d.%s" % (len(data), "".join(out[:chars]))


def write_tone(path, note=48, seconds=3.0):
    """A steady harmonic tone on a note, as 16-bit mono WAV at the server's rate."""
    f = note_frequency(note)
    rate = RATE
    frames = bytearray()
    for n in range(int(seconds * rate)):
        t = n / rate
        fade = min(1.0, t / 0.005, (seconds - t) / 0.005)
        v = sum(a * math.sin(2 * math.pi * f * h * t) for h, a in ((1, 0.5), (2, 0.2), (3, 0.1)))
        frames += struct.pack("<h", int(fade * v * 32767))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(bytes(frames))


# Plain playing settings: the effects off and every control that shapes a held note at its
# default, so a factory start-up preset installed on the machine does not colour the sound.
PLAIN_SETTINGS = [("allFx", 0), ("mono", 0), ("velOn", 0), ("infLoop", 0), ("tune", 0), ("pbend", 0), ("glide", 0),
                  ("attack", 2), ("decay", 180), ("sustain", 80), ("cutoff", 100), ("master", 35)]


def known_state(render_tool, work, env, settings):
    """A plugin state holding our tone and plain settings (effects off, poly, a long release),
    made by the offline renderer from the same processor. It is the plugin state block in
    the framework's binary form; standalone settings and LV2 states carry it in juce_base64."""
    tone = os.path.join(work, "C3 tone.wav")
    write_tone(tone)
    state = os.path.join(work, "state.bin")
    args = [render_tool, "--sample", tone, "--save-state", state]
    for key, value in settings:
        args += ["--set", "%s=%s" % (key, value)]
    result = subprocess.run(args, env=env, capture_output=True, text=True)
    if result.returncode != 0 or not os.path.isfile(state):
        raise Failure("setup: tromboxel-render could not write the state: %s" % result.stderr.strip())
    with open(state, "rb") as f:
        return f.read()


def tail(path, lines=15):
    try:
        with open(path, errors="replace") as f:
            return " | ".join(f.read().splitlines()[-lines:])
    except OSError:
        return "(no log)"


def read_wav(path):
    """The channels of a PCM or float WAV file (plain or extensible), as lists of floats."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise Failure("capture: %s is not a WAV file" % path)
    pos, fmt, frames = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            code, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if code == 0xfffe:
                code = struct.unpack("<H", body[24:26])[0]
            fmt = (code, channels, rate, bits)
        elif tag == b"data":
            frames = body
        pos += 8 + size + (size & 1)
    if fmt is None or frames is None:
        raise Failure("capture: %s has no format or no data" % path)
    code, channels, rate, bits = fmt
    if rate != RATE:
        raise Failure("capture: recorded at %d Hz, the server runs at %d Hz" % (rate, RATE))
    if code == 3 and bits == 32:
        samples = array("f")
        samples.frombytes(frames[:len(frames) // 4 * 4])
    elif code == 1 and bits in (16, 32):
        samples = array("h" if bits == 16 else "i")
        samples.frombytes(frames[:len(frames) // (bits // 8) * (bits // 8)])
        scale = 1.0 / (1 << (bits - 1))
        samples = array("f", (s * scale for s in samples))
    else:
        raise Failure("capture: unexpected WAV format %d with %d bits" % (code, bits))
    return [list(samples[c::channels]) for c in range(channels)]


def check_finite_and_bounded(channels):
    for index, channel in enumerate(channels):
        for n, s in enumerate(channel):
            if not math.isfinite(s):
                raise Failure("level: channel %d holds a non-finite sample at %.3f s" % (index + 1, n / RATE))
        peak = max(abs(s) for s in channel)
        if peak >= 1.0:
            raise Failure("level: channel %d reaches full scale (peak %.4f)" % (index + 1, peak))
    return max(max(abs(s) for s in c) for c in channels)


def mono(channels):
    return [sum(frame) / len(channels) for frame in zip(*channels)]


def onsets(signal, frame=240):
    """Sample positions where sound starts after quiet: the level of 5 ms frames rises past a tenth
    of the loudest frame, coming from below a fiftieth; the onset is then placed at the first
    sample of that rise louder than the quiet level."""
    levels = []
    for start in range(0, len(signal) - frame, frame):
        block = signal[start:start + frame]
        levels.append(math.sqrt(sum(s * s for s in block) / frame))
    loudest = max(levels) if levels else 0.0
    if loudest == 0.0:
        return []
    quiet, loud = loudest / 50.0, loudest / 10.0
    found, was_quiet = [], True
    for i, level in enumerate(levels):
        if level < quiet:
            was_quiet = True
        elif level >= loud and was_quiet:
            was_quiet = False
            first = max(0, (i - 3) * frame)
            threshold = quiet * math.sqrt(2.0)
            n = next((k for k in range(first, (i + 1) * frame) if abs(signal[k]) >= threshold), i * frame)
            found.append(n)
    return found


def longest_zero_run(channels, start, end):
    """The longest run of exact zeros in any channel between two sample positions."""
    longest, where = 0, start
    for channel in channels:
        run = 0
        for n in range(start, min(end, len(channel))):
            if channel[n] == 0.0:
                run += 1
                if run > longest:
                    longest, where = run, n - run + 1
            else:
                run = 0
    return longest, where


def hann(segment):
    n = len(segment)
    return [s * (0.5 - 0.5 * math.cos(2 * math.pi * k / (n - 1))) for k, s in enumerate(segment)]


def magnitude(windowed, frequency):
    """|DFT| of a windowed segment at any frequency (Goertzel)."""
    w = 2 * math.pi * frequency / RATE
    coefficient = 2 * math.cos(w)
    s1 = s2 = 0.0
    for x in windowed:
        s1, s2 = x + coefficient * s1 - s2, s1
    return math.sqrt(max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2))


def peak_near(windowed, frequency, span_cents=40.0):
    """The spectrum's maximum within a span around a frequency, found by golden-section search
    after a coarse scan: (frequency, magnitude)."""
    lo, hi = frequency * 2 ** (-span_cents / 1200), frequency * 2 ** (span_cents / 1200)
    steps = 16
    grid = [lo + (hi - lo) * k / steps for k in range(steps + 1)]
    values = [magnitude(windowed, f) for f in grid]
    best = max(range(len(grid)), key=lambda k: values[k])
    a, b = grid[max(0, best - 1)], grid[min(steps, best + 1)]
    ratio = (math.sqrt(5) - 1) / 2
    c, d = b - ratio * (b - a), a + ratio * (b - a)
    fc, fd = magnitude(windowed, c), magnitude(windowed, d)
    while b - a > 0.002:
        if fc > fd:
            b, d, fd = d, c, fc
            c = b - ratio * (b - a)
            fc = magnitude(windowed, c)
        else:
            a, c, fc = c, d, fd
            d = a + ratio * (b - a)
            fd = magnitude(windowed, d)
    f = (a + b) / 2
    return f, magnitude(windowed, f)


def fundamental(segment, low=60.0, high=1200.0):
    """The segment's fundamental: the first strong peak of its normalised autocorrelation gives the
    period roughly; the spectrum's peak near it gives the frequency precisely."""
    n = len(segment)
    mean = sum(segment) / n
    x = [s - mean for s in segment]
    energy = sum(s * s for s in x)
    if energy == 0.0:
        return 0.0
    shortest, longest = int(RATE / high), int(RATE / low)
    # 60 ms of lags is plenty for the period, and keeps plain Python quick.
    window = min(n - longest, 2880)
    r = []
    for lag in range(shortest, longest + 1):
        r.append(sum(x[k] * x[k + lag] for k in range(0, window, 2)))
    top = max(r)
    # The first local maximum that comes close to the best one: the period, not a multiple of it.
    for i in range(1, len(r) - 1):
        if r[i] >= 0.85 * top and r[i] >= r[i - 1] and r[i] >= r[i + 1]:
            a, b, c = r[i - 1], r[i], r[i + 1]
            shift = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
            period = shortest + i + shift
            break
    else:
        return 0.0
    frequency, _ = peak_near(hann(x), RATE / period, span_cents=60.0)
    return frequency


def describe_samples(n):
    return "%.3f s" % (n / RATE)


def check_pitch(signal, a, b, name, expected, max_cents):
    """The fundamental of signal[a:b] lies within max_cents of `expected`."""
    f = fundamental(signal[a:b])
    off = cents(f, expected) if f > 0 else float("inf")
    if abs(off) > max_cents:
        raise Failure("pitch: %s measured %.3f Hz, expected %.3f Hz (%+.2f cents)" % (name, f, expected, off))
    print("  pitch: %s %.3f Hz, expected %.3f Hz, %+.2f cents" % (name, f, expected, off))


def check_no_dropout(channels, held, longest, peak):
    """No run of `longest` exact zeros inside any held note, given as (name, first, end) frames."""
    for name, a, b in held:
        run, where = longest_zero_run(channels, a, b)
        if run >= longest:
            raise Failure("dropout: %d exact zeros in a row at %.3f s while %s was held" % (run, where / RATE, name))
    print("  no dropout in the held notes; peak %.3f (%.1f dBFS), every sample finite" % (peak, 20 * math.log10(peak)))
