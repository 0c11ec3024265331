#!/usr/bin/env bash
# The main job: the controller simulator in a throw-away host root, and the product
# talking to it. Usage: run.sh <build dir>
set -euo pipefail
build=$(cd "${1:?usage: run.sh <build dir>}" && pwd)
root=$(mktemp -d /tmp/quill-demo-XXXXXX)
state=$root/mirasim
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT

echo "demo: starting the controller simulator under $root"
"$build/tools/mirasim/mirasim" --root "$root" --state "$state" --devices 8 \
    generation=5 firmware=1.40 firmwaredate=2026-11-20 securitystate=3 2>"$root/mirasim.log" &
sim_pid=$!
for _ in $(seq 100); do [ -S "$state/control" ] && break; sleep 0.05; done
[ -S "$state/control" ] || { cat "$root/mirasim.log"; echo "demo: the simulator did not start"; exit 1; }

echo "demo: sending requests over the host channel (secured: 4,048 plain bytes fill a sealed packet)"
QUILL_HOST_ROOT=$root "$build/tools/miraclient/miraclient" ping status echo 4048 1000 get /redfish/v1

echo "demo: what the controller saw (first lines of its trace):"
grep -E '^(open|request|reply|close|security keyagreement)' "$state/channel.trace" | sed -n '1,12s/^/  /p'
echo "demo: the Redfish request as the controller received it inside the BLOB store:"
first=$(find "$state/http" -name "*.req" 2>/dev/null | sort | sed -n 1p)
if [ -n "$first" ]; then tr -d '\r' < "$first" | sed -n '1,4s/^/  /p'; fi
echo "demo: done"
