#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over the product, the tools and the tests,
# from a build directory's compile_commands.json; for developers, not part of CI (it
# takes a few minutes). Usage: scripts/tidy.sh [build dir] [path regex]. Exits non-zero
# when any check fires.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=${1:-build/quick}
filter=${2:-'/(controllerlib|common|service|constants|tools|tests)/'}
[ -f "$build/compile_commands.json" ] || {
  echo "tidy: no $build/compile_commands.json; configure that build first" >&2
  exit 2
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy -p "$build" -j "${QUILL_JOBS:-4}" -quiet "$filter" >"$log" 2>&1 || true
grep -E 'warning:|error:' "$log" | sort -u || true
count=$(grep -cE '(warning|error):' "$log" || true)
echo "tidy: $count findings"
[ "$count" -eq 0 ]
