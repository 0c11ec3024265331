#!/usr/bin/env bash
# The main job: the controller simulator in a throw-away host root, and the product
# talking to it. Usage: run.sh <build dir>
set -euo pipefail
build=$(cd "${1:?usage: run.sh <build dir>}" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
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

echo "demo: the quill program on this host (ESXi's tools played by tools/fakehost)"
mkdir -p "$root/opt/quill/bin" "$root/opt/quill/data" "$root/opt/quill/tmp" "$root/opt/quill/vital" \
    "$root/var/run" "$root/tmp" "$root/fakehost"
cp "$build/service/quill" "$root/opt/quill/bin/quill"
cp -r "$build/data/." "$root/opt/quill/data/"
# The program loads libcrypto at run time from the host's library directory.
for crypto in /usr/lib/*/libcrypto.so.3 /usr/lib64/libcrypto.so.3; do
  [ -e "$crypto" ] || continue
  mkdir -p "$root$(dirname "$crypto")"
  ln -sf "$crypto" "$root$crypto"
done
status=0
QUILL_HOST_ROOT=$root QUILL_FAKEHOST_STATE=$root/fakehost PATH="$top/tools/fakehost:$PATH" \
    "$root/opt/quill/bin/quill" -version | sed 's/^/  /' || status=$?
echo "demo: quill -version ended with exit status ${status} (the commands come in later work)"
echo "demo: its log (start-up steps):"
grep -hE 'OpenSSL library|Arguments=|migrat|available' "$root"/opt/quill/tmp/quill_*.log | sed 's/^/  /'
echo "demo: done"
