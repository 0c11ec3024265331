#!/usr/bin/env bash
# The main job: the update service on a host whose controller is the simulator, in a
# throw-away host root. Needs a build with -DQUILL_TEST_CLOCK_SCALE=ON: the service's
# clock runs 60 times faster, so its two-minute polling interval takes two seconds.
# Usage: run.sh <build dir>
set -euo pipefail
build=$(cd "${1:?usage: run.sh <build dir>}" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
root=$(mktemp -d /tmp/quill-demo-XXXXXX)
state=$root/mirasim
redfish=$state/redfish/v1
sim_pid=
svc_pid=
cleanup() {
  if [ -n "$svc_pid" ]; then kill "$svc_pid" 2>/dev/null || true; wait "$svc_pid" 2>/dev/null || true; fi
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT

# The host: the program in /opt/quill, ESXi's tools played by tools/fakehost, the host's
# libcrypto where the program looks for it.
mkdir -p "$root/opt/quill/bin" "$root/opt/quill/data" "$root/opt/quill/tmp" "$root/opt/quill/vital" \
    "$root/var/run" "$root/tmp" "$root/usr/local/quill" "$root/fakehost"
cp "$build/service/quill" "$root/opt/quill/bin/quill"
cp -r "$top/data/." "$root/opt/quill/data/"
for crypto in /usr/lib/*/libcrypto.so.3 /usr/lib64/libcrypto.so.3; do
  [ -e "$crypto" ] || continue
  mkdir -p "$root$(dirname "$crypto")"
  ln -sf "$crypto" "$root$crypto"
done
# Through env, so that $! of a run in the background is the program itself.
quill() {
  env QUILL_HOST_ROOT="$root" QUILL_FAKEHOST_STATE="$root/fakehost" QUILL_CLOCK_SCALE=60 \
      PATH="$top/tools/fakehost:$PATH" "$root/opt/quill/bin/quill" "$@"
}

# Merges JSON members into a controller resource of the simulator.
set_resource() {
  python3 - "$redfish/$1/index.json" "$2" <<'PY'
import json, sys
path, members = sys.argv[1], json.loads(sys.argv[2])
doc = json.load(open(path))
doc.update(members)
json.dump(doc, open(path, "w"), indent=1)
PY
}
show() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print("  " + ", ".join("%s: %s" % (k, d.get(k)) for k in sys.argv[2:]))' "$redfish/$1/index.json" "${@:2}"; }
# The service log's messages since the given line, the ones an administrator reads.
log_lines() {
  cat "$root"/opt/quill/tmp/quillservice_*.log | tr -d '\r' | awk 'NF' | sed -n "$1,\$p" |
      grep -E "$2" | sed -e 's/^\[\([A-Z]*\)\] :: \([^:]*:[^:]*:[^:]*\):[0-9]* \([ap]m\) :: \[[^]]*\] :: /  \2 \3  /'
}
log_count() { cat "$root"/opt/quill/tmp/quillservice_*.log 2>/dev/null | tr -d '\r' | awk 'NF' | wc -l; }
wait_for() {
  for _ in $(seq 300); do grep -hq "$1" "$root"/opt/quill/tmp/quillservice_*.log 2>/dev/null && return 0; sleep 0.05; done
  echo "demo: the service did not log \"$1\""; return 1
}

echo "== A server with a Mira controller (the simulator), the Quill provider registered on it"
"$build/tools/mirasim/mirasim" --root "$root" --state "$state" --devices 8 \
    generation=5 firmware=1.40 firmwaredate=2026-11-20 securitystate=3 stores.start=registered \
    2>"$root/mirasim.log" &
sim_pid=$!
for _ in $(seq 100); do [ -S "$state/control" ] && break; sleep 0.05; done
[ -S "$state/control" ] || { cat "$root/mirasim.log"; echo "demo: the simulator did not start"; exit 1; }
# The administrator's settings on the controller: deploy queued updates automatically,
# poll every 2 minutes.
set_resource Systems/1/tarnquill '{"Mode": "AutoDeploy", "PollingIntervalInMinutes": 2}'
set_resource Systems/1/tarnquill/settings '{"OperationMode": "Online", "EnableMiraQueuedUpdates": true}'
mkdir -p "$redfish/Systems/1/tarnserversettings/firmwaredriverbaselinesettings"
echo '{"InstallType":"FirmwareOnly","ForceInstall":false,"BaselineUri":"None","EnableMiraQueuedUpdates":false,"InstallState":{"State":"Uninitialized"}}' \
    > "$redfish/Systems/1/tarnserversettings/firmwaredriverbaselinesettings/index.json"
show Systems/1/tarnquill Mode PollingIntervalInMinutes ServiceState

echo
echo "== quill /svc: the update service starts (its clock 60 times faster)"
env QUILL_HOST_ROOT="$root" QUILL_FAKEHOST_STATE="$root/fakehost" QUILL_CLOCK_SCALE=60 \
    PATH="$top/tools/fakehost:$PATH" "$root/opt/quill/bin/quill" /svc >/dev/null 2>&1 &
svc_pid=$!
wait_for "PollingIntervalInMinutes=2 minutes"
echo "  /var/run/quilld.pid holds $(cat "$root/var/run/quilld.pid") (the service's process id is $svc_pid)"
echo "  its log (times on the service's clock):"
log_lines 1 'Service started|Starting polling loop|Running automode on service start|Mode of update is detected|No action needed|PollingIntervalInMinutes'
echo "  the controller now shows:"
show Systems/1/tarnquill ServiceState LastOperationTime
echo "  (the update mode is a character code: 81 'Q', queued updates on and the queue empty)"
mark=$(( $(log_count) + 1 ))

echo
echo "== The controller queues an update task for this host"
echo '{"Members@odata.count":1,"Members":[{"@odata.id":"/redfish/v1/updateService/updatetaskqueue/1","Name":"BIOS 2.19","State":"Pending"}]}' \
    > "$redfish/updateService/updatetaskqueue/index.json"
echo "  task 1: BIOS 2.19, State Pending"
wait_for "Polling interval reached"
wait_for "Mode of update is detected as 83"
sleep 0.5
echo "  at its next pass the service picks the task up for the queued-update deploy:"
log_lines "$mark" 'Polling interval reached|Running automode$|Mode of update is detected|Performing deployment|not available|Application error|miraqueuedupdate'
echo "  (83 'S': a task waits in the queue, and the mode AutoDeploy deploys it)"

echo
echo "== quill -version, beside the running service"
status=0
quill -version | sed 's/^/  /' || status=$?
echo "  (exit status $status)"

echo
echo "== SIGTERM stops the service"
mark=$(( $(log_count) + 1 ))
start=$(date +%s%N)
kill -TERM "$svc_pid"
wait "$svc_pid" || true
svc_pid=
echo "  the service ended after $(( ($(date +%s%N) - start) / 1000000 )) ms"
log_lines "$mark" 'received kill signal|Service stopped'
show Systems/1/tarnquill ServiceState
[ -e "$root/var/run/quilld.pid" ] && echo "  the pid file is still there" || echo "  the pid file is gone"
