#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job against the controller
# simulator in a throw-away host root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILL_BUILD_TESTS=OFF
cmake --build build/release -j "$(nproc)"
exec bash tools/demo/run.sh build/release
