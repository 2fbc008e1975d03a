#!/usr/bin/env bash
# Configures and builds one configuration.
#   scripts/build.sh [--sanitize address|thread] [--dir DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=""
dir=""
while [ $# -gt 0 ]; do
    case "$1" in
    --sanitize) sanitize="$2"; shift 2 ;;
    --dir) dir="$2"; shift 2 ;;
    *) echo "build.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
[ -n "$dir" ] || dir="build${sanitize:+-$sanitize}"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" "${generator[@]}" -DTRELK_SANITIZE="$sanitize" >/dev/null
fi
cmake --build "$dir" -j "$(nproc)"
