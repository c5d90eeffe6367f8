#!/usr/bin/env python3
"""The standalone instrument on a virtual X display, played from its own panel with the mouse.

Checks that clicks change exactly the controls clicked, that a fader drag moves its thumb and
readout, that the name bar says so while no audio output runs, that the zoom menu resizes the
window and the zoom comes back at the next start, that every value survives closing and reopening
the window (this time on a JACK server of the test's own, so audio runs), that the name bar shows
CUT OFF's value under the pointer, that the wheel moves it and a double click returns it to its
default, that keys typed on the computer keyboard light the panel's keys, that the preset menu and
the arrows load presets, and that a sample chosen in the load dialog and a preset written with the
save dialog are really loaded and written. Then that the work is kept without the close button: a
name typed without ".trbx" is saved as a preset the menu lists after a restart, a change and its
unsaved mark survive SIGTERM, and a change survives SIGKILL three seconds later.

usage: standalone-panel.py STANDALONE RENDER_TOOL FACTORY_PRESET_FOLDER
"""

import os
import signal
import shutil
import subprocess
import sys
import tempfile
import time
import wave
import struct
import math

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import jackrec  # noqa: E402
import xscreen  # noqa: E402
from xscreen import Failure  # noqa: E402

APP_NAME = "Tromboxel"
SETTLE = 0.5  # a few timer ticks for the panel to repaint

# Design-space rectangles (x, y, w, h), as the editor lays them out.
MONO = (269, 83, 43, 13)
POLY = (310, 83, 41, 13)
RV_POWER = (280, 264, 12, 12)
PRESETS = (619, 37, 58, 35)
ARROW_UP = (594, 39, 23, 17)
ARROW_DOWN = (594, 55, 23, 17)
NAME_BAR = (236, 40, 346, 28)
SAVE_ICON = (560, 47, 15, 14)
LOGO = (592, 449, 88, 40)
METERS = (627, 319, 16, 96)
KEYBOARD_Y = 448
RV_SIZE_X, BOTTOM_TRACK_TOP, BOTTOM_TRACK_END, BOTTOM_READOUT_Y = 186, 308, 397, 411
CUTOFF_X, CUTOFF_TOP, CUTOFF_END = 617, 184, 271
CUTOFF_COLUMN = (CUTOFF_X - 7, CUTOFF_TOP - 6, 15, CUTOFF_END - CUTOFF_TOP + 12)
PARKED = (10, 10)  # on no control


def centre(r):
    return r[0] + r[2] // 2, r[1] + r[3] // 2


def white_key(note):
    """The rectangle of a white key of the on-screen keyboard (notes 36 to 83)."""
    k = note - 36
    w = [0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6][k % 12] + 7 * (k // 12)
    return 27 + 20 * w, KEYBOARD_Y, 19, 51


def black_key(note):
    k = note - 36
    w = [0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6][k % 12] + 7 * (k // 12)
    return 41 + 20 * w, KEYBOARD_Y, 12, 32


def inside(point, rects, zoom):
    x, y = point
    for r in rects:
        if r[0] * zoom - 1 <= x < (r[0] + r[2]) * zoom + 1 and r[1] * zoom - 1 <= y < (r[1] + r[3]) * zoom + 1:
            return True
    return False


class Panel:
    """The standalone's window and the editor inside it."""

    def __init__(self, session, standalone, log_path):
        self.session = session
        self.process = session.start([standalone], log_path)
        self.window = session.find_window(APP_NAME)
        time.sleep(1.0)
        self.refresh()

    def refresh(self):
        self.x, self.y, self.width, self.height = self.session.geometry(self.window)

    def zoom(self):
        return round((self.width - 2) / 700.0, 2)

    def origin(self):
        """The editor's top left inside the window: below the title bar, inside a one-pixel border."""
        z = self.zoom()
        return (self.width - round(700 * z)) // 2, self.height - round(540 * z) - 1

    def to_screen(self, design_point):
        z = self.zoom()
        ox, oy = self.origin()
        return self.x + ox + round(design_point[0] * z), self.y + oy + round(design_point[1] * z)

    def picture(self):
        """The editor as shown, one entry per screen pixel."""
        shot = self.session.screenshot(self.window)
        ox, oy = self.origin()
        z = self.zoom()
        return shot.crop(ox, oy, round(700 * z), round(540 * z))

    def move(self, design_point):
        self.session.xdotool("mousemove", *self.to_screen(design_point))
        time.sleep(SETTLE)

    def click(self, design_point, button=1):
        self.move(design_point)
        self.session.xdotool("click", button)
        time.sleep(SETTLE)

    def click_and_compare(self, design_point):
        """The editor with the pointer resting on a point, before and after a click there."""
        self.move(design_point)
        before = self.picture()
        self.session.xdotool("click", 1)
        time.sleep(SETTLE)
        return before, self.picture()

    def keys(self, *names):
        for name in names:
            self.session.xdotool("key", name)
            time.sleep(0.15)
        time.sleep(SETTLE)

    def close(self):
        """The title bar's close button: the application quits and saves its state."""
        self.refresh()
        self.session.xdotool("mousemove", self.x + self.width - 17, self.y + 13, "click", 1)
        self.wait_for_exit("close: the application did not quit after its close button")

    def wait_for_exit(self, message):
        deadline = time.time() + 15
        while self.process.poll() is None and time.time() < deadline:
            time.sleep(0.1)
        if self.process.poll() is None:
            raise Failure(message)

    def signal(self, number):
        """A signal to the application alone, as a logout, a shutdown or a crash would send it."""
        os.kill(self.process.pid, number)
        if number == signal.SIGKILL:
            self.process.wait()
            return
        self.wait_for_exit("signal: the application did not quit within 15 s of signal %d" % number)
        if self.process.returncode != 0:
            raise Failure("signal: the application quit with status %d after signal %d"
                          % (self.process.returncode, number))


def changed_pixels(a, b):
    points = []
    for y in range(a.height):
        ra, rb = a.rows[y], b.rows[y]
        if ra == rb:
            continue
        for x in range(a.width):
            if ra[3 * x: 3 * x + 3] != rb[3 * x: 3 * x + 3]:
                points.append((x, y))
    return points


def expect_changes_only(step, before, after, allowed, required, zoom):
    """Every changed pixel lies in an allowed rectangle, and some lie in each required one."""
    points = changed_pixels(before, after)
    stray = [p for p in points if not inside(p, allowed, zoom)]
    if stray:
        raise Failure("%s: %d pixels changed outside the control, first at %s (design %s)"
                      % (step, len(stray), stray[0], (round(stray[0][0] / zoom), round(stray[0][1] / zoom))))
    for r in required:
        if not any(inside(p, [r], zoom) for p in points):
            raise Failure("%s: nothing changed in %s" % (step, (r,)))
    print("  %s: %d pixels changed, all inside the control" % (step, len(points)))


def region(picture, r, zoom):
    return picture.crop(round(r[0] * zoom), round(r[1] * zoom), round(r[2] * zoom), round(r[3] * zoom))


def snapshot(render_tool, args, work, name):
    """The panel as tromboxel-render paints it off screen."""
    path = os.path.join(work, name + ".png")
    subprocess.run([render_tool] + args + ["--snapshot", path], check=True, capture_output=True)
    return path


def png_region(path, r):
    """Reads back a PNG written by tromboxel-render (8-bit RGBA, no interlace) and crops it."""
    import zlib
    with open(path, "rb") as f:
        data = f.read()
    pos, idat, width, height, colour = 8, b"", 0, 0, 0
    while pos < len(data):
        length = struct.unpack(">I", data[pos:pos + 4])[0]
        tag = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if tag == b"IHDR":
            width, height, _, colour = struct.unpack(">IIBB", body[:10])
        elif tag == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev, i = [], bytearray(stride), 0
    for _ in range(height):
        kind = raw[i]
        line = bytearray(raw[i + 1:i + 1 + stride])
        i += 1 + stride
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up = prev[x]
            upleft = prev[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + ((left + up) >> 1)) & 255
            elif kind == 4:
                p = left + up - upleft
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upleft)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else upleft)) & 255
        rows.append(bytes(line))
        prev = line
    rgb = []
    for row in rows[r[1]:r[1] + r[3]]:
        out = bytearray()
        for x in range(r[0], r[0] + r[2]):
            out += row[channels * x: channels * x + 3]
        rgb.append(bytes(out))
    return xscreen.Screen(r[2], r[3], rgb)


def write_tone(path, frequency=220.0, seconds=1.0, rate=44100):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = bytearray()
        for n in range(int(seconds * rate)):
            value = 0.4 * math.sin(2 * math.pi * frequency * n / rate) + 0.2 * math.sin(4 * math.pi * frequency * n / rate)
            frames += struct.pack("<h", int(value * 32767))
        w.writeframes(bytes(frames))


def answer_file_dialog(session, title, path):
    """Types a full path into the framework's own file dialog and confirms it: the first Return
    takes the path apart into folder and file name, the second one chooses the file. A bare name
    is chosen by the first Return, in the folder the dialog opened in."""
    dialog = session.find_window(title)
    time.sleep(1.0)
    x, y, w, h = session.geometry(dialog)
    # The file name box runs along the bottom, just above the buttons.
    session.xdotool("mousemove", x + w // 2, y + h - 64, "click", 1)
    time.sleep(0.3)
    session.xdotool("key", "ctrl+a")
    session.xdotool("type", "--delay", "20", path)
    session.xdotool("key", "Return")
    time.sleep(0.5)
    if os.sep in path:
        session.xdotool("key", "Return")
    time.sleep(1.5)


def use_jack_server(home):
    """Points the standalone's saved audio setup at the test's JACK server, keeping its state."""
    import xml.etree.ElementTree as ET
    path = os.path.join(home, ".config", APP_NAME + ".settings")
    tree = ET.parse(path)
    root = tree.getroot()
    for value in root.findall("VALUE"):
        if value.get("name") == "audioSetup":
            root.remove(value)
    value = ET.SubElement(root, "VALUE", name="audioSetup")
    ET.SubElement(value, "DEVICESETUP", deviceType="JACK", audioOutputDeviceName="system",
                  audioInputDeviceName="system", audioDeviceRate=str(jackrec.RATE),
                  audioDeviceBufferSize=str(jackrec.PERIOD))
    tree.write(path, encoding="UTF-8", xml_declaration=True)


def render_info(render_tool, preset):
    out = subprocess.run([render_tool, "--preset", preset, "--info"], check=True, capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


def factory_presets_installed():
    folder = "/opt/Application Support/Pale Orchard/Tromboxel/Factory Presets"
    for _, _, files in os.walk(folder):
        if any(f.lower().endswith(".trbx") for f in files):
            return True
    return False


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    standalone, render_tool, factory = sys.argv[1:]
    for tool in ("Xvfb", "xdotool", "xwd"):
        if shutil.which(tool) is None:
            print("standalone-panel: FAIL: %s is missing (scripts/install-deps.sh installs it)" % tool)
            return 1

    work = tempfile.mkdtemp(prefix="tromboxel-panel-")
    home = os.path.join(work, "home")
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700)
    user_presets = os.path.join(home, "Documents", "Tromboxel Presets")
    os.makedirs(user_presets)
    # Two presets of the user's own, copied from the generated factory library.
    chosen = []
    for name in ("Keys - Tine Piano.trbx", "Pads - Velvet Strings.trbx"):
        for root, _, files in os.walk(factory):
            if name in files:
                shutil.copy(os.path.join(root, name), user_presets)
                chosen.append(os.path.join(user_presets, name))
    if len(chosen) != 2:
        print("standalone-panel: FAIL: the generated factory presets were not found in %s" % factory)
        return 1
    with open(os.path.join(work, "pulse.conf"), "w") as f:
        f.write("autospawn = no\n")

    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "3000x2400x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(write_fd)
    display = ":" + xscreen.read_display_number(read_fd)

    env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_RUNTIME_DIR=runtime, PULSE_CLIENTCONFIG=os.path.join(work, "pulse.conf"),
               JACK_NO_START_SERVER="1")
    # The render tool paints the same presets the app reads, with the same home.
    os.environ.update(HOME=home)
    session = xscreen.Session(env)
    step = "start"
    try:
        step = "window"
        panel = Panel(session, standalone, os.path.join(work, "app1.log"))
        if (panel.width, panel.height) != (702, 568):
            raise Failure("window: expected a 700 x 540 editor at 100 %%, the window is %d x %d"
                          % (panel.width, panel.height))
        z = 1.0

        step = "no audio output"
        # No sound server runs: after a second the name bar says so instead of the preset's name.
        panel.move(PARKED)
        time.sleep(1.2)
        named = png_region(snapshot(render_tool, [], work, "start"), NAME_BAR)
        if not changed_pixels(named, region(panel.picture(), NAME_BAR, 1)):
            raise Failure("no audio output: the name bar shows the preset's name as if audio ran")
        print("  no audio output: the name bar says so")

        step = "mono"
        before, after = panel.click_and_compare(centre(MONO))
        expect_changes_only(step, before, after, [MONO, POLY, NAME_BAR, LOGO], [MONO, POLY], z)

        step = "power switch"
        before, after = panel.click_and_compare(centre(RV_POWER))
        expect_changes_only(step, before, after, [RV_POWER, NAME_BAR, LOGO], [RV_POWER], z)

        step = "keyboard key"
        key = white_key(62)
        panel.move((key[0] + 9, 490))
        before = panel.picture()
        panel.session.xdotool("mousedown", 1)
        time.sleep(SETTLE)
        held = panel.picture()
        panel.session.xdotool("mouseup", 1)
        time.sleep(SETTLE)
        expect_changes_only(step, before, held, [key, black_key(61), black_key(63), LOGO], [key], z)

        step = "fader drag"
        thumb = (RV_SIZE_X, BOTTOM_TRACK_END - round(0.6 * (BOTTOM_TRACK_END - BOTTOM_TRACK_TOP)))
        panel.move((RV_SIZE_X, BOTTOM_TRACK_END + 20))  # off the fader: no hover on it
        before = panel.picture()
        panel.session.xdotool("mousemove", *panel.to_screen(thumb))
        panel.session.xdotool("mousedown", 1)
        for dy in range(5, 45, 5):
            panel.session.xdotool("mousemove", *panel.to_screen((thumb[0], thumb[1] + dy)))
            time.sleep(0.05)
        panel.session.xdotool("mouseup", 1)
        panel.move((RV_SIZE_X, BOTTOM_TRACK_END + 20))
        after = panel.picture()
        column = (RV_SIZE_X - 8, BOTTOM_TRACK_TOP - 8, 17, BOTTOM_TRACK_END - BOTTOM_TRACK_TOP + 16)
        readout = (RV_SIZE_X - 20, BOTTOM_READOUT_Y, 40, 10)
        expect_changes_only(step, before, after, [column, readout, NAME_BAR, LOGO], [column, readout], z)

        step = "zoom menu"
        panel.click((300, 300), button=3)
        panel.keys("Down", "Down", "Down", "Return")
        panel.refresh()
        if (panel.width - 2, panel.height - 28) != (1400, 1080):
            raise Failure("zoom menu: Zoom 200%% should make the editor 1400 x 1080, the window is %d x %d"
                          % (panel.width, panel.height))
        print("  zoom menu: the window is now %d x %d" % (panel.width, panel.height))

        step = "close"
        panel.move((10, 10))
        kept = panel.picture()
        panel.close()

        step = "reopen"
        # From here on the standalone plays into a JACK server of the test's own; an ordinary
        # one, since the test kills the standalone later and a synchronous server would wait for
        # the dead client for ever. Nothing here is recorded.
        server = jackrec.start_server(session, work, "panel", sync=False)
        use_jack_server(home)
        panel = Panel(session, standalone, os.path.join(work, "app2.log"))
        if (panel.width - 2, panel.height - 28) != (1400, 1080):
            raise Failure("reopen: the window should open at the saved 200 %% zoom, it is %d x %d"
                          % (panel.width, panel.height))
        panel.move((10, 10))
        again = panel.picture()
        # Everything is the same; only a long name may stand elsewhere in its scrolling.
        expect_changes_only(step, kept, again, [NAME_BAR, LOGO, METERS], [], 2.0)
        print("  reopen: every control shows the value it had")
        panel.click((300, 300), button=3)
        panel.keys("Down", "Down", "Return")  # back to 100 %
        panel.refresh()
        z = panel.zoom()
        if z != 1.0:
            raise Failure("zoom menu: Zoom 100% did not bring the window back to 700 x 540")

        step = "audio output"
        jackrec.wait_for_ports(session, ["Tromboxel:out_1", "Tromboxel:out_2"], 20, step,
                               "the standalone's JACK outputs on %s" % server)

        step = "double click"
        # Anywhere on CUT OFF's track: the clicks move it there, the double click to its default.
        full_open = png_region(snapshot(render_tool, ["--set", "cutoff=100"], work, "cut100"), CUTOFF_COLUMN)
        lower = png_region(snapshot(render_tool, ["--set", "cutoff=94"], work, "cut94"), CUTOFF_COLUMN)
        if not changed_pixels(full_open, lower):
            raise Failure("double click: the renderer draws CUT OFF at 100 and 94 alike")
        panel.move((CUTOFF_X, 240))
        panel.session.xdotool("click", "--repeat", "2", "--delay", "60", "1")
        time.sleep(SETTLE)
        panel.move(PARKED)
        if changed_pixels(full_open, region(panel.picture(), CUTOFF_COLUMN, 1)):
            raise Failure("double click: CUT OFF did not go back to its default (fully open)")
        print("  double click: CUT OFF back at its default")

        step = "hover value"
        parked = region(panel.picture(), NAME_BAR, 1)
        panel.move((CUTOFF_X, CUTOFF_TOP))
        hovered = region(panel.picture(), NAME_BAR, 1)
        if not changed_pixels(parked, hovered):
            raise Failure("hover value: the name bar did not change with the pointer on CUT OFF")
        panel.move(PARKED)
        if changed_pixels(parked, region(panel.picture(), NAME_BAR, 1)):
            raise Failure("hover value: the preset's name did not come back when the pointer left")
        print("  hover value: the name bar shows CUT OFF's value, and the name again after")

        step = "wheel"
        panel.move((CUTOFF_X, CUTOFF_TOP))
        for _ in range(3):
            panel.session.xdotool("click", "5")  # a notch down
            time.sleep(0.05)
        time.sleep(SETTLE)
        if not changed_pixels(hovered, region(panel.picture(), NAME_BAR, 1)):
            raise Failure("wheel: the value in the name bar did not change")
        panel.move(PARKED)
        if changed_pixels(lower, region(panel.picture(), CUTOFF_COLUMN, 1)):
            raise Failure("wheel: three notches down should leave CUT OFF at 94 %")
        print("  wheel: three notches took CUT OFF from 100 to 94 %")

        step = "double click reset"
        panel.move((CUTOFF_X, round(CUTOFF_END - 0.94 * (CUTOFF_END - CUTOFF_TOP))))
        panel.session.xdotool("click", "--repeat", "2", "--delay", "60", "1")
        time.sleep(SETTLE)
        panel.move(PARKED)
        if changed_pixels(full_open, region(panel.picture(), CUTOFF_COLUMN, 1)):
            raise Failure("double click reset: CUT OFF did not go back to its default")
        print("  double click: CUT OFF back at its default after the wheel")

        step = "computer keyboard"
        panel.click(PARKED)  # the panel takes the keyboard focus
        before = panel.picture()
        panel.session.xdotool("keydown", "a", "keydown", "d", "keydown", "g")
        time.sleep(SETTLE)
        held = panel.picture()
        panel.session.xdotool("keyup", "a", "keyup", "d", "keyup", "g")
        time.sleep(SETTLE)
        chord = [white_key(60), white_key(64), white_key(67)]
        neighbours = [black_key(n) for n in (61, 63, 66, 68)]
        expect_changes_only(step, before, held, chord + neighbours + [NAME_BAR, LOGO, METERS], chord, z)
        if changed_pixels(region(before, (26, 448, 560, 51), 1), region(panel.picture(), (26, 448, 560, 51), 1)):
            raise Failure("computer keyboard: a key stayed down after A, D and G came up")

        step = "preset menu"
        factory_first = factory_presets_installed()
        windows_before = {w[0] for w in session.top_windows()}
        panel.click(centre(PRESETS))
        # The menu opens at the button: just below it (or above, without room below), overlapping it.
        menus = [w for w in session.top_windows() if w[0] not in windows_before and w[3] > 20 and w[4] > 20]
        left, top = panel.to_screen((PRESETS[0], PRESETS[1]))
        right, bottom = panel.to_screen((PRESETS[0] + PRESETS[2], PRESETS[1] + PRESETS[3]))
        if not any(m[1] < right and m[1] + m[3] > left
                   and (abs(m[2] - bottom) <= 4 or abs(m[2] + m[4] - top) <= 4) for m in menus):
            raise Failure("preset menu: no menu opened at the PRESETS button (button %s, new windows %s)"
                          % ((left, top, right, bottom), menus))
        # Load sample, Save preset, Export sample, Open preset folder, (Factory), then the user presets.
        panel.keys(*(["Down"] * (6 if factory_first else 5)), "Return")
        expected = png_region(snapshot(render_tool, ["--preset", chosen[0]], work, "tine"), NAME_BAR)
        shown = region(panel.picture(), NAME_BAR, 1)
        if changed_pixels(expected, shown):
            raise Failure("preset menu: the name bar does not show %s" % os.path.basename(chosen[0]))
        print("  preset menu: %s loaded" % os.path.basename(chosen[0]))

        step = "arrows"
        panel.click(centre(ARROW_DOWN))
        stepped = region(panel.picture(), NAME_BAR, 1)
        if not changed_pixels(shown, stepped):
            raise Failure("arrows: the next-preset arrow did not change the preset")
        panel.click(centre(ARROW_UP))
        if changed_pixels(shown, region(panel.picture(), NAME_BAR, 1)):
            raise Failure("arrows: the previous-preset arrow did not come back to %s" % os.path.basename(chosen[0]))
        print("  arrows: next and previous step through the list")

        step = "load sample dialog"
        tone = os.path.join(work, "Dialog Tone.wav")
        write_tone(tone)
        before = region(panel.picture(), NAME_BAR, 1)
        panel.click(centre(PRESETS))
        panel.keys("Down", "Return")
        answer_file_dialog(session, "Load sample", tone)
        if not changed_pixels(before, region(panel.picture(), NAME_BAR, 1)):
            raise Failure("load sample dialog: the name bar did not change after choosing %s" % tone)

        step = "save preset dialog"
        panel.click(centre(PRESETS))
        panel.keys("Down", "Down", "Return")
        saved = os.path.join(user_presets, "E2E Sound.trbx")
        answer_file_dialog(session, "Save preset", saved)
        if not os.path.isfile(saved):
            raise Failure("save preset dialog: %s was not written" % saved)
        info = render_info(render_tool, saved)
        if info.get("sampleName") != "Dialog Tone":
            raise Failure("save preset dialog: a fresh start loads sample %r from the preset, expected 'Dialog Tone'"
                          % info.get("sampleName"))
        expected = png_region(snapshot(render_tool, ["--preset", saved], work, "saved"), NAME_BAR)
        if changed_pixels(expected, region(panel.picture(), NAME_BAR, 1)):
            raise Failure("save preset dialog: the name bar does not show the saved preset's name")
        print("  dialogs: the chosen sample was loaded, the preset written and loadable from a fresh start")

        step = "save without extension"
        # The dialog opens in the user preset folder: the bare name is enough.
        panel.click(centre(PRESETS))
        panel.keys("Down", "Down", "Return")
        answer_file_dialog(session, "Save preset", "My Piano")
        piano = os.path.join(user_presets, "My Piano.trbx")
        if not os.path.isfile(piano) or os.path.exists(os.path.join(user_presets, "My Piano")):
            raise Failure("save without extension: %s was not written (folder holds %s)"
                          % (piano, sorted(os.listdir(user_presets))))
        panel.move((10, 10))
        unmarked = region(panel.picture(), SAVE_ICON, 1)
        print("  save without extension: \"My Piano\" written as My Piano.trbx in the user preset folder")

        step = "SIGTERM"
        panel.click(centre(RV_POWER))
        panel.move((10, 10))
        kept = panel.picture()
        if not changed_pixels(unmarked, region(kept, SAVE_ICON, 1)):
            raise Failure("SIGTERM: the change shows no save icon")
        panel.signal(signal.SIGTERM)
        panel = Panel(session, standalone, os.path.join(work, "app3.log"))
        panel.move((10, 10))
        expect_changes_only(step, kept, panel.picture(), [LOGO, METERS], [], 1.0)
        print("  SIGTERM: the change, the \"*\" and the save icon are back after the next start")

        step = "menu after restart"
        panel.click(centre(PRESETS))
        # The user presets: E2E Sound, Keys - Tine Piano, My Piano, Pads - Velvet Strings.
        panel.keys(*(["Down"] * (8 if factory_first else 7)), "Return")
        expected = png_region(snapshot(render_tool, ["--preset", piano], work, "piano"), NAME_BAR)
        if changed_pixels(expected, region(panel.picture(), NAME_BAR, 1)):
            raise Failure("menu after restart: the menu's third user preset is not My Piano")
        print("  menu after restart: My Piano is listed and loads")

        step = "SIGKILL"
        panel.click(centre(RV_POWER))
        time.sleep(3.0)
        panel.move((10, 10))
        kept = panel.picture()
        panel.signal(signal.SIGKILL)
        panel = Panel(session, standalone, os.path.join(work, "app4.log"))
        panel.move((10, 10))
        expect_changes_only(step, kept, panel.picture(), [LOGO, METERS], [], 1.0)
        print("  SIGKILL: a change three seconds old is back after the next start")

        panel.close()
        print("standalone-panel: PASS")
        return 0
    except (Failure, subprocess.CalledProcessError) as e:
        print("standalone-panel: FAIL at %s: %s" % (step, e))
        print("display %s; processes: %s" % (display, [p.poll() for p in session.processes]))
        keep = os.environ.get("TROMBOXEL_E2E_SCREENSHOT")
        if keep:
            session.screenshot().write_png(keep)
            print("the display at the failure: %s" % keep)
        xscreen.print_logs(work)
        return 1
    finally:
        session.close()
        xscreen.stop_display(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
