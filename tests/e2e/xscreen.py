"""The standalone on a virtual X display, driven like a musician would drive it.

Starts programs, finds their windows, moves and clicks the mouse with xdotool, and reads the
screen back with xwd (parsed here, so no image library is needed). Every process started here is
ended by its own id when the session closes, also when a check fails."""

import os
import signal
import struct
import subprocess
import time
import zlib


class Failure(Exception):
    """A check of the end-to-end run failed; the message names the step."""


def read_display_number(fd):
    """What Xvfb -displayfd writes: the number, then a newline in a second write. The pipe stays
    open until both have arrived, or the server dies of the broken pipe."""
    text = b""
    while not text.endswith(b"\n"):
        chunk = os.read(fd, 32)
        if not chunk:
            break
        text += chunk
    os.close(fd)
    if not text.strip():
        raise Failure("server: Xvfb did not say which display it took")
    return text.decode().strip()


class Screen:
    """An RGB picture of the whole display: pixel(x, y) -> (r, g, b)."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def pixel(self, x, y):
        row = self.rows[y]
        return row[3 * x], row[3 * x + 1], row[3 * x + 2]

    def crop(self, x, y, w, h):
        return Screen(w, h, [bytes(self.rows[y + j][3 * x:3 * (x + w)]) for j in range(h)])

    def write_png(self, path):
        raw = b"".join(b"\x00" + row for row in self.rows)
        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
            f.write(chunk(b"IEND", b""))


def parse_xwd(data):
    fields = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise Failure("screen: unexpected xwd format %d/%d bpp" % (pixmap_format, bits_per_pixel))
    step = bits_per_pixel // 8
    offset = header_size + 12 * ncolors
    endian = "<" if byte_order == 0 else ">"

    def shift_of(mask):
        return (mask & -mask).bit_length() - 1

    rs, gs, bs = shift_of(red_mask), shift_of(green_mask), shift_of(blue_mask)
    rows = []
    standard = (red_mask, green_mask, blue_mask) == (0xff0000, 0xff00, 0xff) and byte_order == 0
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + step * width]
        row = bytearray(3 * width)
        if standard:
            # Little-endian pixels: blue, green, red (and a pad byte at 32 bits).
            row[0::3], row[1::3], row[2::3] = line[2::step], line[1::step], line[0::step]
        else:
            for x in range(width):
                v = int.from_bytes(line[step * x: step * x + step], "little" if endian == "<" else "big")
                row[3 * x], row[3 * x + 1], row[3 * x + 2] = \
                    (v & red_mask) >> rs, (v & green_mask) >> gs, (v & blue_mask) >> bs
        rows.append(bytes(row))
    return Screen(width, height, rows)


class Session:
    """Programs started on the display, each ended by its own id at close()."""

    def __init__(self, env):
        self.env = env
        self.processes = []

    def start(self, args, log_path, extra_env=None, stdin=None, stop_signal=None):
        """stdin=subprocess.PIPE keeps a program that quits at the end of its input running
        until the session closes. A program given a stop_signal is asked to end with it first, so
        it can clean up what it shares with others (a sound server's registry), and killed only
        when it does not end within 15 s."""
        env = dict(self.env)
        if extra_env:
            env.update(extra_env)
        log = open(log_path, "wb")
        process = subprocess.Popen(args, stdin=stdin, stdout=log, stderr=subprocess.STDOUT, env=env,
                                   start_new_session=True)
        process.stop_signal = stop_signal
        self.processes.append(process)
        return process

    def close(self):
        # Programs with a stop signal first (a server, while its clients can still hear it go),
        # then every other one by SIGKILL.
        for process in reversed(self.processes):
            if process.poll() is None and process.stop_signal is not None:
                try:
                    os.killpg(process.pid, process.stop_signal)
                    process.wait(timeout=15)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    pass
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait()
        self.processes = []

    def run(self, *args):
        return subprocess.run(list(args), env=self.env, check=True, capture_output=True, text=True).stdout

    def xdotool(self, *args):
        return self.run("xdotool", *[str(a) for a in args])

    def screenshot(self, window=None):
        """The whole display, or one window's contents."""
        target = ["-id", str(window)] if window else ["-root"]
        data = subprocess.run(["xwd", "-silent"] + target, env=self.env, check=True, capture_output=True).stdout
        return parse_xwd(data)

    def find_window(self, name, timeout=60.0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            result = subprocess.run(["xdotool", "search", "--name", "^%s$" % name], env=self.env,
                                    capture_output=True, text=True)
            ids = result.stdout.split()
            if ids:
                return ids[0]
            time.sleep(0.2)
        tree = subprocess.run(["xwininfo", "-root", "-children"], env=self.env, capture_output=True, text=True)
        names = [line.strip() for line in tree.stdout.splitlines() if line.strip().startswith("0x")]
        raise Failure("window: no window named %r after %.0f s; windows: %s" % (name, timeout, "; ".join(names)))

    def top_windows(self):
        """Every top-level window as (id, x, y, width, height)."""
        tree = subprocess.run(["xwininfo", "-root", "-children"], env=self.env, capture_output=True, text=True)
        windows = []
        for line in tree.stdout.splitlines():
            parts = line.split()
            if not parts or not parts[0].startswith("0x"):
                continue
            geometry = [p for p in parts if "x" in p and "+" in p and not p.startswith("0x")]
            if geometry:
                size, _, rest = geometry[-1].partition("+")
                w, _, h = size.partition("x")
                x, _, y = rest.partition("+")
                windows.append((parts[0], int(x), int(y), int(w), int(h)))
        return windows

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = value
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def stop_display(xvfb):
    """Ended gently, the server removes its lock and socket for the next one."""
    if xvfb is not None and xvfb.poll() is None:
        xvfb.terminate()
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
            xvfb.wait()


def print_logs(work, lines=20):
    """The last lines of every log the test's processes wrote into its work folder."""
    for log in sorted(f for f in os.listdir(work) if f.endswith(".log")):
        with open(os.path.join(work, log), errors="replace") as f:
            tail = f.read().splitlines()[-lines:]
        if tail:
            print("--- %s" % log)
            print("\n".join(tail))
