#!/usr/bin/env bash
# The real-time factor of trelk render end to end, measured with
# /usr/bin/time: the example song (a 3-minute arrangement of four Zp140
# tracks) and a 3-minute song of sixteen Zp140 tracks.
#   bench/trelk/realtime.sh [BUILD_DIR]     default: build
set -euo pipefail
cd "$(dirname "$0")/../.."
dir="${1:-build}"
program="$dir/trelk/cli/trelk"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
for song in examples/acid.json bench/trelk/sixteen-tracks.json; do
    /usr/bin/time -f "%e %U" -o "$out/time" \
        "$program" --add-ons "$dir/add-ons" -q render "$song" -o "$out/song.wav"
    read -r elapsed user < "$out/time"
    seconds=$(python3 -c "import wave; w = wave.open('$out/song.wav'); print(w.getnframes() / w.getframerate())")
    python3 -c "print('%-34s %6.1f s of audio in %5.2f s (user %5.2f s): %6.1fx real time' % ('$song', $seconds, $elapsed, $user, $seconds / $elapsed))"
done
