#!/usr/bin/env bash
# Installs the Debian packages the build, the instrument and the tests need, skipping what is there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    clang libfuzzer-14-dev
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev
    libspng-dev
    libasound2-dev libjack-jackd2-dev
    libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libgl-dev
    lv2-dev liblilv-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-utils x11-apps xdotool python3
    jackd2 jack-capture jalv lilv-utils
    lame
    ccache
    dpkg-dev lintian appstream sndfile-programs
)

# Extra groups, named on the command line: loop-report adds the freepats recordings that
# `make loop-report` measures (not needed to build or test).
for group in "$@"; do
    case "$group" in
        loop-report) packages+=(freepats) ;;
        *)
            echo "install-deps.sh: unknown group '$group'" >&2
            exit 2
            ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
