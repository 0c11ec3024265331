#!/usr/bin/env bash
# Runs every GoogleTest binary of a build once as one process, its cases shuffled, so a
# case that leans on process-wide state another case left behind fails here even though
# it passes alone under ctest. The seed is printed; rerun one failure with
#   QUILL_SHUFFLE_SEED=<seed> scripts/shuffle.sh <build dir> <binary name>
# Usage: scripts/shuffle.sh [build dir (build/quick)] [binary names ...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build/quick}" && pwd)
shift || true
# GoogleTest takes seeds 1..99999: by default the day's date, the same for every run of
# that day.
seed=${QUILL_SHUFFLE_SEED:-$((10#$(date -u +%y%m%d) % 100000))}
jobs=${QUILL_JOBS:-$(nproc)}

# Binaries not yet run whole, each with the reason; the list only shrinks.
excluded=(
  # Its fake libssl must come first through LD_LIBRARY_PATH, which the loader reads at
  # process start, and a failed OpenSSL start is never retried: the crypto start failure
  # is reported only in the first case that meets it, so its cases run one per process.
  test_channelsec_nocrypto
)

echo "shuffle: seed $seed (QUILL_SHUFFLE_SEED=$seed to repeat)"
list=$(mktemp)
trap 'rm -f "$list"' EXIT
# One line per binary (tab-separated: path, working directory, environment), taken from
# the cases ctest knows, so the binaries run with the environment their cases get.
(cd "$build" && ctest --show-only=json-v1) | python3 -c '
import json, sys
wanted = set(sys.argv[1].split())
excluded = set(sys.argv[2].split())
seen = {}
for t in json.load(sys.stdin)["tests"]:
    cmd = t.get("command") or []
    if not any(a.startswith("--gtest_filter=") for a in cmd) or cmd[0] in seen:
        continue
    name = cmd[0].rsplit("/", 1)[-1]
    if (wanted and name not in wanted) or (not wanted and name in excluded):
        continue
    props = {p["name"]: p["value"] for p in t.get("properties", [])}
    seen[cmd[0]] = (props.get("WORKING_DIRECTORY", "."), " ".join(props.get("ENVIRONMENT", [])))
for path, (cwd, env) in sorted(seen.items()):
    print(path, cwd, env, sep="\t")
' "$*" "${excluded[*]}" >"$list"

if [ ! -s "$list" ]; then
  echo "shuffle: no GoogleTest binaries found in $build" >&2
  exit 1
fi

failed=0
run_one() {
  local path=$1 cwd=$2 env=$3 log
  log=$(mktemp)
  # The environment words carry no spaces (ctest's KEY=value entries).
  # shellcheck disable=SC2086
  if (cd "$cwd" && env $env timeout 1200 "$path" --gtest_shuffle --gtest_random_seed="$seed" >"$log" 2>&1); then
    echo "shuffle: ok     $(basename "$path")"
  else
    echo "shuffle: FAILED $(basename "$path") (seed $seed)"
    grep -E '^\[  FAILED  \]|Failure|rror' "$log" | head -40 || true
    tail -20 "$log"
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

running=0
while IFS=$'\t' read -r path cwd env; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$path" "$cwd" "$env" &
  running=$((running + 1))
done <"$list"
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

if [ "$failed" -eq 0 ]; then
  echo "shuffle: every binary passed whole (seed $seed)"
else
  echo "shuffle: some binaries failed whole (seed $seed)" >&2
  exit 1
fi
