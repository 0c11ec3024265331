#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job against the controller
# simulator in a throw-away host root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
# The demo's build runs the service on a faster clock (a test-build option) and carries the
# test build's keys, which the demo's signed bundle needs; it builds only what the demo runs.
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILL_BUILD_TESTS=ON -DQUILL_TEST_CLOCK_SCALE=ON
cmake --build build/demo -j "$(nproc)" --target quill mirasim fakeorrery demobundle
exec bash tools/demo/run.sh build/demo
