#!/usr/bin/env bash
# Draws the pictures of the windows again, from what the kit draws now,
# after a change to how they look: README's pictures in docs/ (trelk
# snapshot of the example songs; the VSTi Wrap window needs Nekobi, from
# dpf-plugins-vst) and the fixtures that trelk snapshot's test compares
# with (tests/trelk/snapshots/). Look at the new images before committing
# them.
#   scripts/snapshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
trelk="$build/trelk/cli/trelk"
vsti="$(mktemp -d)"
trap 'rm -rf "$vsti"' EXIT
ln -s /usr/lib/vst/Nekobi-vst.so "$vsti/Nekobi-vst.so"
# Drawn without a display, as the test draws its fixtures.
env -u DISPLAY "$trelk" --add-ons "$build/add-ons" snapshot examples/acid.json --track acid \
    -o docs/zp140-panel.png
env -u DISPLAY "$trelk" --add-ons "$build/add-ons" --vsti "$vsti" snapshot examples/vst-duo.json \
    --track lead -o docs/vsti-window.png
(cd "$build" && TRELK_UPDATE_SNAPSHOTS=1 ctest -R 'Snapshot\.TheKnobPanelAndTheSliderView' \
    --output-on-failure)
