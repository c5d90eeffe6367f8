#!/usr/bin/env python3
"""The LV2 plugin in jalv, a real LV2 host, on a JACK server of the test's own.

Starts a virtual display (the plugin's framework opens one, as on a desktop) and jackd with the
dummy driver, starts jalv on the built bundle with a saved state of ours
(a C3 tone, effects off) that jalv hands to the plugin through the LV2 state interface, records
jalv's outputs with jack_capture while our JACK MIDI sender plays C4 and then E4, and checks the
recording: each note's fundamental within 5 cents of its key, in turn, the second onset exactly as
far after the first as the notes were sent (MIDI timed in frames), no run of exact zeros while a
note is held, every sample finite and below full scale.

usage: lv2-jalv.py LV2_BUNDLE_FOLDER PLUGIN_URI MIDI_SENDER RENDER_TOOL
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import jackrec  # noqa: E402
import xscreen  # noqa: E402
from xscreen import Failure  # noqa: E402

CLIENT = "tromboxel-lv2"
NOTES = [(60, 0.3, 0.9), (64, 1.4, 2.0)]  # note, on, off in seconds after the sender starts
RECORD_SECONDS = 3
MAX_CENTS = 5.0
LONGEST_ZERO_RUN = 16


def write_state_folder(folder, uri, state):
    """A state folder as jalv saves one: the plugin's state string under the key the framework's
    LV2 wrapper stores it with."""
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "state.ttl"), "w") as f:
        f.write("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <%s> ;\n"
                "\tstate:state [\n\t\t<%s:StateString> \"%s\"\n\t] .\n" % (uri, uri, jackrec.juce_base64(state)))


def analyse(channels):
    rate = jackrec.RATE
    peak = jackrec.check_finite_and_bounded(channels)
    signal = jackrec.mono(channels)
    found = jackrec.onsets(signal)
    if len(found) != len(NOTES):
        raise Failure("onset: expected %d notes, heard %d starting at %s"
                      % (len(NOTES), len(found), [jackrec.describe_samples(n) for n in found]))
    sent = NOTES[1][1] - NOTES[0][1]
    heard = (found[1] - found[0]) / rate
    if abs(heard - sent) > 0.01:
        raise Failure("onset: the second note started %.4f s after the first, it was sent %.4f s after it"
                      % (heard, sent))
    print("  onsets: %s; spacing %.4f s (sent %.4f s)"
          % (", ".join(jackrec.describe_samples(n) for n in found), heard, sent))

    held = []
    for (note, on, off), onset in zip(NOTES, found):
        length = off - on
        jackrec.check_pitch(signal, onset + int(0.08 * rate), onset + int((length - 0.02) * rate),
                            "note %d" % note, jackrec.note_frequency(note), MAX_CENTS)
        held.append(("note %d" % note, onset + int(0.01 * rate), onset + int(length * rate)))
    jackrec.check_no_dropout(channels, held, LONGEST_ZERO_RUN, peak)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    bundle, uri, sender, render_tool = sys.argv[1:]
    work = tempfile.mkdtemp(prefix="tromboxel-jalv-")
    env = jackrec.clean_environment(work)
    # Only the bundle under test: an installed copy must not stand in for it.
    env["LV2_PATH"] = os.path.dirname(os.path.abspath(bundle))
    session = xscreen.Session(env)
    xvfb = None
    step = "setup"
    try:
        jackrec.require_tools("Xvfb", "jalv", "jackd", "jack_capture", "jack_lsp", "jack_wait")
        step = "server"
        xvfb = jackrec.start_display(session)
        step = "setup"
        state = jackrec.known_state(render_tool, work, session.env, jackrec.PLAIN_SETTINGS + [("release", 200)])
        write_state_folder(os.path.join(work, "state"), uri, state)

        step = "server"
        server = jackrec.start_server(session, work, "lv2")
        print("  server %s: dummy driver, %d Hz, %d frames" % (server, jackrec.RATE, jackrec.PERIOD))

        step = "host"
        # jalv quits at the end of its console input: an open pipe keeps it running.
        host = session.start(["jalv", "-x", "-n", CLIENT, "-l", os.path.join(work, "state")],
                             os.path.join(work, "jalv.log"), stdin=subprocess.PIPE)
        outputs = [CLIENT + ":audio_out_1", CLIENT + ":audio_out_2"]
        jackrec.wait_for_ports(session, outputs + [CLIENT + ":in"], 30, "host", "jalv's ports for the plugin")
        if host.poll() is not None:
            raise Failure("host: jalv exited with status %d" % host.returncode)

        step = "capture"
        capture, path = jackrec.start_capture(session, work, outputs, RECORD_SECONDS)
        step = "send"
        notes = ["%d:%g:%g" % n for n in NOTES]
        result = subprocess.run([sender, CLIENT + ":in"] + notes, env=session.env, capture_output=True, text=True,
                                timeout=60)
        if result.returncode != 0:
            raise Failure("send: the MIDI sender failed: %s %s" % (result.stdout.strip(), result.stderr.strip()))
        step = "capture"
        channels = jackrec.finish_capture(capture, path, RECORD_SECONDS)
        print("  captured %.2f s from %s" % (len(channels[0]) / jackrec.RATE, ", ".join(outputs)))
        if host.poll() is not None:
            raise Failure("capture: jalv exited with status %d while playing" % host.returncode)

        analyse(channels)
        print("lv2-jalv: PASS")
        return 0
    except (Failure, subprocess.CalledProcessError, subprocess.TimeoutExpired) as e:
        # Every failure message names its step first (server, host, capture, onset, pitch, ...).
        print("lv2-jalv: FAIL: %s" % (e if isinstance(e, Failure) else "%s: %s" % (step, e)))
        xscreen.print_logs(work)
        return 1
    finally:
        session.close()
        xscreen.stop_display(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
