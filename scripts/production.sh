#!/usr/bin/env bash
# The build users get, which the tests never build: a plain build of the quill program
# without the test options (no test keys, no faster clock). Checks that the program
# carries none of the test build's trust data, then has it stage a bundle signed with the
# test build's keys against the simulator: the stage must fail closed. Needs the test
# build (scripts/test.sh) for the simulator, the fake host tools and the test that runs
# the stage.
# Usage: scripts/production.sh [test build dir (build/test)]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
tests=$(cd "${1:-build/test}" && pwd)
jobs=${QUILL_JOBS:-$(nproc)}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B build/prod -G Ninja -DQUILL_BUILD_TESTS=OFF "${launcher[@]}"
cmake --build build/prod -j "$jobs" --target quill

# The scan must see what the test build's program carries before its silence about the
# production program means anything.
python3 scripts/checktrust.py --test "$tests/service/quill"
python3 scripts/checktrust.py --none build/prod/service/quill

cmake --build "$tests" -j "$jobs" --target test_productionstage
QUILL_PRODUCTION_PROGRAM="$top/build/prod/service/quill" \
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$tests/tests/service/updatemanager/test_productionstage"
echo "production build checked"
