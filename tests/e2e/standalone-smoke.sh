#!/usr/bin/env bash
# Starts the standalone application on a virtual display with a throwaway home folder, checks that
# it comes up with its window (and the application icon on it) and stays up, then asks it to quit as Ctrl-C would and expects a clean
# exit with the instrument's state saved. The run keeps away from the user's settings and sound server, and a machine without a sound
# card passes: the application then simply runs without an audio device.
#
# Usage: standalone-smoke.sh <path to the Standalone binary>
set -euo pipefail

app=${1:?usage: standalone-smoke.sh <path to the Standalone binary>}
settle_seconds=5
quit_seconds=15
name=$(basename "$app")

say() { echo "standalone-smoke: $*"; }

if [ "${2-}" != "--on-display" ]; then
    if [ ! -x "$app" ]; then
        say "FAIL: $app is not an executable"
        exit 1
    fi
    for tool in xvfb-run xauth xwininfo xprop; do
        if ! command -v "$tool" >/dev/null; then
            say "FAIL: $tool is missing (scripts/install-deps.sh installs it)"
            exit 1
        fi
    done

    work=$(mktemp -d "${TMPDIR:-/tmp}/tromboxel-smoke.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    mkdir -p "$work/home" "$work/runtime"
    chmod 700 "$work/runtime"
    # A sound server that is not running must not be started by this run and outlive it.
    printf 'autospawn = no\n' >"$work/pulse-client.conf"

    status=0
    env HOME="$work/home" \
        XDG_CONFIG_HOME="$work/home/.config" \
        XDG_DATA_HOME="$work/home/.local/share" \
        XDG_CACHE_HOME="$work/home/.cache" \
        XDG_RUNTIME_DIR="$work/runtime" \
        PULSE_CLIENTCONFIG="$work/pulse-client.conf" \
        JACK_NO_START_SERVER=1 \
        SMOKE_WORK="$work" \
        xvfb-run --auto-servernum --error-file="$work/xvfb.log" \
        --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
        bash "$0" "$app" --on-display || status=$?
    if [ "$status" -ne 0 ] && [ -s "$work/xvfb.log" ]; then
        say "virtual display log:"
        tail -n 20 "$work/xvfb.log"
    fi
    exit "$status"
fi

# From here on the script runs on the virtual display, with the throwaway home.
log="$SMOKE_WORK/app.log"

show_log() {
    say "application output (last lines):"
    tail -n 40 "$log" || true
}

kill_app() {
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}

listed() {
    if [ -n "$1" ]; then paste -sd, <<<"$1"; else echo "none"; fi
}

"$app" >"$log" 2>&1 &
pid=$!

# Top-level windows with a title, one per line, as "title".
window_titles() {
    xwininfo -root -children 2>/dev/null | sed -n 's/^ *0x[0-9a-f]* "\(.*\)": .*/\1/p'
}

deadline=$((SECONDS + settle_seconds))
while [ "$SECONDS" -lt "$deadline" ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        status=0
        wait "$pid" || status=$?
        say "FAIL: $name exited on its own with status $status within ${settle_seconds} s"
        show_log
        exit 1
    fi
    sleep 0.25
done

titles=$(window_titles)
if ! grep -qx "$name" <<<"$titles"; then
    say "FAIL: no window titled \"$name\" after ${settle_seconds} s; windows: $(listed "$titles")"
    kill_app
    show_log
    exit 1
fi
others=$(grep -vx "$name" <<<"$titles" || true)
if [ -n "$others" ]; then
    say "FAIL: unexpected windows (a dialog?): $(listed "$others")"
    kill_app
    show_log
    exit 1
fi

# The window carries the application icon, 128 x 128, for task bars and window lists.
window_id=$(xwininfo -root -children 2>/dev/null | sed -n "s/^ *\(0x[0-9a-f]*\) \"$name\": .*/\1/p" | head -n 1)
icon=$(xprop -id "$window_id" _NET_WM_ICON 2>/dev/null || true)
if [[ "$icon" != *"Icon (128 x 128)"* ]]; then
    say "FAIL: the window has no 128 x 128 icon (_NET_WM_ICON)"
    kill_app
    show_log
    exit 1
fi

# Ctrl-C asks the application to quit through its normal shutdown, which saves its settings.
kill -INT "$pid"
deadline=$((SECONDS + quit_seconds))
while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    say "FAIL: $name did not quit within ${quit_seconds} s of an interrupt"
    kill_app
    show_log
    exit 1
fi
status=0
wait "$pid" || status=$?
if [ "$status" -ne 0 ]; then
    say "FAIL: $name quit with status $status"
    show_log
    exit 1
fi

settings="$HOME/.config/$name.settings"
if [ ! -s "$settings" ]; then
    say "FAIL: no settings were saved at $settings on quit"
    show_log
    exit 1
fi
# The interrupt saves the instrument itself too, as the close button does.
if ! grep -q 'name="filterState"' "$settings"; then
    say "FAIL: the settings saved on an interrupt hold no instrument state"
    show_log
    exit 1
fi

say "PASS: $name ran ${settle_seconds} s with its window and icon on a virtual display and quit cleanly (settings saved)"
