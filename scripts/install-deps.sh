#!/usr/bin/env bash
# Installs what building, testing and running the project needs, from
# Debian 12's packages. Run as root (or with sudo available).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    clang libclang-rt-14-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    nlohmann-json3-dev libcli11-dev libsndfile1-dev
    attr
    # Playing live: the JACK client library, the JACK server (the tests
    # start their own with the dummy backend) and ALSA's library.
    libjack-jackd2-dev jackd2 libasound2-dev
    # Real VST 2 instruments for the integration tests and for users.
    dpf-plugins-vst amsynth
    # The bass synth as an LV2 plug-in: the headers, and lilv for the test
    # host and for checking the bundle.
    lv2-dev liblilv-dev lilv-utils
    # Resampling, for the test that compares the synth at two sample rates.
    libsamplerate0-dev
    # Loudness of renders (the meter and --normalize), and sox and flac,
    # which the tests use to read what trelk render writes to a pipe.
    libebur128-dev sox flac
    # The interface kit's drawing library (X11 and cairo, and the face its
    # text is drawn in), PNG files for the snapshot tests, and for the tests
    # under a virtual display: the server, pointer clicks and xwininfo.
    libx11-dev libcairo2-dev fonts-dejavu-core libpng-dev
    xvfb xdotool x11-utils
)

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    as_root=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    echo "install-deps: everything is installed"
    exit 0
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to give users real-time rights; answered here, so an
# install without a terminal never stops at the question (the tests need
# no such rights).
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${as_root[@]}" debconf-set-selections
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
