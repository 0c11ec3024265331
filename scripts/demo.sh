#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job against the controller
# simulator in a throw-away host root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
# The demo's build runs the service on a faster clock (a test-build option).
cmake -S . -B build/demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILL_BUILD_TESTS=OFF -DQUILL_TEST_CLOCK_SCALE=ON
cmake --build build/demo -j "$(nproc)"
exec bash tools/demo/run.sh build/demo
