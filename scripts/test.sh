#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings as errors), runs every test, builds the
# benchmarks, checks the production build, gives each fuzz target a short bounded run,
# then checks the formatting (QUILL_FORMAT_CHECK=0 skips that check).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
jobs=${QUILL_JOBS:-$(nproc)}

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILL_SANITIZE=ON -DQUILL_WERROR=ON \
      -DQUILL_BUILD_TESTS=ON -DQUILL_BUILD_BENCH=ON
cmake --build build/test -j "$jobs"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
(cd build/test && ctest -j "$jobs" --output-on-failure --timeout 300)
# Every GoogleTest binary once more, whole and shuffled: no case may lean on state that
# another case of the same process left behind.
QUILL_JOBS=$jobs bash scripts/shuffle.sh build/test
# The production build (no test keys, empty trust store): built, scanned for test trust
# data, and made to stage once against the simulator, which must fail closed.
QUILL_JOBS=$jobs bash scripts/production.sh build/test

# Fuzz targets: clang with libFuzzer; each gets a few seconds.
if ls fuzz/*.cpp >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DQUILL_BUILD_TESTS=OFF -DQUILL_BUILD_FUZZ=ON
  cmake --build build/fuzz -j "$jobs" --target fuzz_all
  # The targets are single-threaded: run them side by side, as many at once as the build
  # used jobs, each still for its own full time.
  fuzz_one() {
    name=$1
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
    if "build/fuzz/fuzz/fuzz_$name" -max_total_time="${QUILL_FUZZ_SECONDS:-10}" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=0 "$corpus" 2>"build/fuzz/$name.log"; then
      echo "fuzz: $name"
    else
      echo "fuzz: $name FAILED"
      tail -50 "build/fuzz/$name.log"
      return 1
    fi
  }
  export -f fuzz_one
  ls fuzz/*.cpp | xargs -n 1 basename | sed 's/\.cpp$//' | xargs -P "$jobs" -I{} bash -c 'fuzz_one {}'
fi

# Formatting, after the tests so a layout slip never hides a failing test.
if [ "${QUILL_FORMAT_CHECK:-1}" != 0 ]; then
  bash scripts/checkformat.sh
fi
echo "all tests passed"
