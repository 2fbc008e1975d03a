#!/usr/bin/env bash
# Installs what is needed, builds, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
./build/trelk/cli/trelk --version
./build/trelk/cli/trelk add-ons
# The main job: the example song rendered to a WAV file; trelk says where.
./build/trelk/cli/trelk render examples/acid.json -o "$PWD/build/acid.wav"
