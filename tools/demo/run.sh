#!/usr/bin/env bash
# The main job: the controller simulator in a throw-away host root, and the product
# talking to it. Usage: run.sh <build dir>
set -euo pipefail
build=${1:?usage: run.sh <build dir>}
echo "demo: nothing to run yet in $build"
