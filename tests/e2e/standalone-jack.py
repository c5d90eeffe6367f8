#!/usr/bin/env python3
"""The standalone instrument heard through a real JACK server.

Starts a JACK server of its own with the dummy driver, starts the standalone on a virtual display
with its settings file pointing it at that server and holding a known sound (a C3 tone of ours,
effects off), records its outputs with jack_capture while the mouse holds keys of the on-screen
keyboard (C4, then E4, then a C-major chord), and checks the recording: each note's fundamental
within 5 cents of its key, the onsets in the order and at the spacing of the presses, no run of
exact zeros inside a held note, every sample finite and below full scale.

The panel's keyboard follows one mouse pointer, so a chord is played as a musician would play it
there: a quick glide C4, E4, G4 with a long release, the earlier keys ringing on under the last.
Then the same chord is typed on the computer keyboard, A, D and G held together with the panel
focused: all three partials sound together, each within 5 cents. The screen is 1100 lines high:
the 200 % zoom's window (1108 lines with its title bar) does not fit, and choosing it leaves the
window at 100 %.

usage: standalone-jack.py STANDALONE RENDER_TOOL
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import jackrec  # noqa: E402
import xscreen  # noqa: E402
from xscreen import Failure  # noqa: E402

APP_NAME = "Tromboxel"
OUTPUTS = ["Tromboxel:out_1", "Tromboxel:out_2"]
KEYBOARD_PRESS_Y = 490  # below the black keys, which end at 480
RELEASE_MS = 1000  # long enough for the chord's earlier keys to ring on
HOLD = 0.6
GAP = 1.3  # more than the release: each single note sounds alone
GLIDE_STEP = 0.08
RECORD_SECONDS = 10
SCREEN = "1500x1100"  # room for the editor at 200 %, not for its window
MAX_CENTS = 5.0
LONGEST_ZERO_RUN = 16  # a lost period would be 256
ONSET_TOLERANCE = 0.25  # the mouse reaches the audio through X and the message thread


def white_key_centre(note):
    """Design-space point on a white key of the on-screen keyboard (notes 36 to 83): white keys
    are 20 points apart from x 27, 19 wide."""
    k = note - 36
    w = [0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6][k % 12] + 7 * (k // 12)
    return 27 + 20 * w + 9, KEYBOARD_PRESS_Y


def write_settings(home, state):
    """The standalone's settings file: its JACK device on the test's server, and the state."""
    device = ('<DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" '
              'audioDeviceRate="%d" audioDeviceBufferSize="%d"/>' % (jackrec.RATE, jackrec.PERIOD))
    text = ('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
            '  <VALUE name="audioSetup">\n    %s\n  </VALUE>\n'
            '  <VALUE name="filterState" val="%s"/>\n</PROPERTIES>\n' % (device, jackrec.juce_base64(state)))
    with open(os.path.join(home, ".config", APP_NAME + ".settings"), "w") as f:
        f.write(text)


class Keyboard:
    """The on-screen keyboard of the standalone's window, played with the mouse."""

    def __init__(self, session, window):
        self.session = session
        x, y, width, height = session.geometry(window)
        if (width, height) != (702, 568):
            raise Failure("window: expected the 700 x 540 editor at 100 %%, the window is %d x %d" % (width, height))
        # Inside a one-pixel border, below the 26-pixel title bar.
        self.left, self.top = x + (width - 700) // 2, y + height - 540 - 1
        self.times = []

    def _at(self, note):
        px, py = white_key_centre(note)
        return self.left + px, self.top + py

    def _mark(self, what):
        self.times.append((what, time.monotonic()))

    def press(self, note):
        self.session.xdotool("mousemove", *self._at(note), "mousedown", 1)
        self._mark(("press", note))

    def glide(self, note):
        self.session.xdotool("mousemove", *self._at(note))
        self._mark(("glide", note))

    def release(self):
        self.session.xdotool("mouseup", 1)
        self._mark(("release", None))

    def focus(self):
        """A click on no control gives the panel the keyboard focus."""
        self.session.xdotool("mousemove", self.left + 10, self.top + 10, "click", 1)

    def keys_down(self, *keys):
        args = []
        for key in keys:
            args += ["keydown", key]
        self.session.xdotool(*args)
        self._mark(("press", "keys"))

    def keys_up(self, *keys):
        args = []
        for key in keys:
            args += ["keyup", key]
        self.session.xdotool(*args)
        self._mark(("release", None))

    def park(self):
        """Away from the keys, so no hover or press is pending."""
        self.session.xdotool("mousemove", self.left + 10, self.top + 10)


def hold_until(moment):
    delay = moment - time.monotonic()
    if delay > 0:
        time.sleep(delay)


def play(keyboard):
    """C4, E4, then the chord glide; returns the press times relative to the first press."""
    keyboard.park()
    start = time.monotonic()
    keyboard.press(60)
    hold_until(start + HOLD)
    keyboard.release()
    hold_until(start + HOLD + GAP)
    keyboard.press(64)
    hold_until(start + 2 * HOLD + GAP)
    keyboard.release()
    chord = start + 2 * (HOLD + GAP)
    hold_until(chord)
    keyboard.press(60)
    hold_until(chord + GLIDE_STEP)
    keyboard.glide(64)
    hold_until(chord + 2 * GLIDE_STEP)
    keyboard.glide(67)
    hold_until(chord + 2 * GLIDE_STEP + HOLD)
    keyboard.release()
    # The computer keyboard: A D G is C4 E4 G4, typed together with the panel focused.
    typed = chord + 2 * GLIDE_STEP + HOLD + GAP
    keyboard.focus()
    hold_until(typed)
    keyboard.keys_down("a", "d", "g")
    hold_until(typed + HOLD)
    keyboard.keys_up("a", "d", "g")
    first = keyboard.times[0][1]
    return [(what, t - first) for what, t in keyboard.times]


def check_chord(signal, a, b, what):
    """Each fundamental of C4, E4 and G4 is a peak of the spectrum within 5 cents of its key,
    standing out of its neighbourhood, none far below the loudest."""
    windowed = jackrec.hann(signal[a:b])
    peaks = []
    for note in (60, 64, 67):
        expected = jackrec.note_frequency(note)
        f, m = jackrec.peak_near(windowed, expected)
        off = jackrec.cents(f, expected)
        beside = max(jackrec.magnitude(windowed, expected * 2 ** (d / 1200)) for d in (-60, 60))
        if abs(off) > MAX_CENTS or m < 4 * beside:
            raise Failure("pitch: the %s's %s partial peaks at %.3f Hz (%+.2f cents from %.3f Hz), "
                          "%.1f dB above its neighbourhood" % (what, ["C4", "E4", "G4"][len(peaks)], f, off, expected,
                                                               20 * math.log10(m / beside) if beside > 0 else 999))
        peaks.append((f, m, off))
    strongest = max(m for _, m, _ in peaks)
    for (f, m, off), name in zip(peaks, ("C4", "E4", "G4")):
        if m < 0.1 * strongest:
            raise Failure("pitch: the %s's %s is %.1f dB below its loudest note"
                          % (what, name, 20 * math.log10(m / strongest)))
    print("  %s: " % what + ", ".join("%s %.3f Hz (%+.2f cents, %.1f dB)" % (name, f, off, 20 * math.log10(m / strongest))
                                      for (f, m, off), name in zip(peaks, ("C4", "E4", "G4"))))


def analyse(channels, played):
    rate = jackrec.RATE
    peak = jackrec.check_finite_and_bounded(channels)
    signal = jackrec.mono(channels)
    found = jackrec.onsets(signal)
    presses = [t for what, t in played if what[0] == "press"]
    releases = [t for what, t in played if what[0] == "release"]
    glides = [t for what, t in played if what[0] == "glide"]
    names = ["C4", "E4", "chord", "typed chord"]
    if len(found) != len(presses):
        raise Failure("onset: expected %d onsets (%s), found %d at %s"
                      % (len(presses), ", ".join(names), len(found), [jackrec.describe_samples(n) for n in found]))
    # The recording started before the first press: its onset anchors the press times.
    anchor = found[0] / rate
    report = []
    for name, onset, press in zip(names, found, presses):
        heard = onset / rate - anchor
        if abs(heard - press) > ONSET_TOLERANCE:
            raise Failure("onset: %s started %.3f s after the first note, pressed %.3f s after it"
                          % (name, heard, press))
        report.append("%s at %.3f s (pressed at +%.3f s, heard at +%.3f s)" % (name, onset / rate, press, heard))
    print("  onsets in order: " + "; ".join(report))

    def span(begin, end):
        return int((anchor + begin) * rate), int((anchor + end) * rate)

    # Single notes: the fundamental of the held part, away from the attack and the release.
    for name, note, press, release in (("C4", 60, presses[0], releases[0]), ("E4", 64, presses[1], releases[1])):
        a, b = span(press + 0.08, release - 0.02)
        jackrec.check_pitch(signal, a, b, name, jackrec.note_frequency(note), MAX_CENTS)

    # The chord: while G4 is held, C4 and E4 ring on in their release.
    a, b = span(glides[1] + 0.03, releases[2] - 0.02)
    check_chord(signal, a, b, "chord")

    # The typed chord: all three keys held together.
    a, b = span(presses[3] + 0.08, releases[3] - 0.02)
    check_chord(signal, a, b, "typed chord")

    # No dropout while a key is held.
    held = [(name,) + span(press + 0.02, release) for name, press, release in zip(names, presses, releases)]
    jackrec.check_no_dropout(channels, held, LONGEST_ZERO_RUN, peak)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    standalone, render_tool = sys.argv[1:]
    work = tempfile.mkdtemp(prefix="tromboxel-jack-")
    env = jackrec.clean_environment(work)
    session = xscreen.Session(env)
    xvfb = None
    step = "setup"
    try:
        jackrec.require_tools("Xvfb", "xdotool", "jackd", "jack_capture", "jack_lsp", "jack_wait")
        step = "server"
        xvfb = jackrec.start_display(session, SCREEN)
        step = "setup"
        state = jackrec.known_state(render_tool, work, session.env,
                                    jackrec.PLAIN_SETTINGS + [("release", RELEASE_MS)])
        write_settings(env["HOME"], state)

        step = "server"
        server = jackrec.start_server(session, work, "standalone")
        print("  server %s: dummy driver, %d Hz, %d frames" % (server, jackrec.RATE, jackrec.PERIOD))

        step = "window"
        app = session.start([standalone], os.path.join(work, "app.log"))
        window = session.find_window(APP_NAME)
        jackrec.wait_for_ports(session, OUTPUTS, 20, "window", "the standalone's JACK outputs")
        if app.poll() is not None:
            raise Failure("window: the standalone exited with status %d" % app.returncode)
        time.sleep(0.5)
        keyboard = Keyboard(session, window)

        step = "capture"
        capture, path = jackrec.start_capture(session, work, OUTPUTS, RECORD_SECONDS)
        time.sleep(0.4)
        played = play(keyboard)
        channels = jackrec.finish_capture(capture, path, RECORD_SECONDS)
        print("  captured %.2f s from %s" % (len(channels[0]) / jackrec.RATE, ", ".join(OUTPUTS)))
        if app.poll() is not None:
            raise Failure("capture: the standalone exited with status %d while playing" % app.returncode)

        analyse(channels, played)

        step = "zoom"
        session.xdotool("mousemove", keyboard.left + 300, keyboard.top + 300, "click", 3)
        time.sleep(0.5)
        for key in ("Down", "Down", "Down", "Return"):  # Zoom 200%
            session.xdotool("key", key)
            time.sleep(0.15)
        time.sleep(0.5)
        size = session.geometry(window)[2:]
        if size != (702, 568):
            raise Failure("zoom: Zoom 200%% on a %s screen should leave the window at 702 x 568 (its "
                          "title bar would run off the screen), it is %d x %d" % (SCREEN, size[0], size[1]))
        print("  zoom: 200 %% does not fit a %s screen with the title bar; the window stays at 100 %%" % SCREEN)
        print("standalone-jack: PASS")
        return 0
    except (Failure, subprocess.CalledProcessError) as e:
        # Every failure message names its step first (server, window, capture, onset, pitch, ...).
        print("standalone-jack: FAIL: %s" % (e if isinstance(e, Failure) else "%s: %s" % (step, e)))
        xscreen.print_logs(work)
        keep = os.environ.get("TROMBOXEL_E2E_KEEP")
        if keep:
            shutil.copytree(work, keep, dirs_exist_ok=True)
            print("the work folder is kept in %s" % keep)
        return 1
    finally:
        session.close()
        xscreen.stop_display(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
