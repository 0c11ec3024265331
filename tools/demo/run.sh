#!/usr/bin/env bash
# The main job: the update service on a host whose controller is the simulator, in a
# throw-away host root. Needs a build with -DQUILL_TEST_CLOCK_SCALE=ON: the service's
# clock runs 60 times faster, so its two-minute polling interval takes two seconds.
# The second part, an administrator staging and deploying a bundle against the fake
# update-manager tool, needs a test build (-DQUILL_BUILD_TESTS=ON): the bundle program
# signs with that build's keys, which only its quill carries.
# Usage: run.sh <build dir>
set -euo pipefail
build=$(cd "${1:?usage: run.sh <build dir>}" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
root=$(mktemp -d /tmp/quill-demo-XXXXXX)
state=$root/mirasim
redfish=$state/redfish/v1
sim_pid=
svc_pid=
media_pid=
cleanup() {
  if [ -n "$media_pid" ]; then kill "$media_pid" 2>/dev/null || true; wait "$media_pid" 2>/dev/null || true; fi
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
# The controller's clock runs as fast as the service's (the fake esxcli's uptime follows
# QUILL_CLOCK_SCALE too), so the times of completions and of the reboot keep their order.
"$build/tools/mirasim/mirasim" --root "$root" --state "$state" --devices 8 \
    generation=5 firmware=1.40 firmwaredate=2026-11-20 securitystate=3 stores.start=registered \
    stores.clock=60 2>"$root/mirasim.log" &
sim_pid=$!
for _ in $(seq 100); do [ -S "$state/control" ] && break; sleep 0.05; done
[ -S "$state/control" ] || { cat "$root/mirasim.log"; echo "demo: the simulator did not start"; exit 1; }
# The administrator's settings on the controller: deploy queued updates automatically and
# reboot when they need it, poll every 2 minutes.
set_resource Systems/1/tarnquill '{"Mode": "AutoDeployReboot", "PollingIntervalInMinutes": 2}'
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
echo "== The controller queues two updates for this host, served from its component repository"
# A software bundle (an offline depot inside a wrapper zip) and a firmware bundle (its
# helper's depot); the records carry each file's size and SHA-256, which the service checks.
python3 - "$state" <<'PY'
import hashlib, io, json, os, sys, zipfile
state = sys.argv[1]
def zip_bytes(entries):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data in entries:
            z.writestr(name, data)
    return out.getvalue()
depot = zip_bytes([("index.xml", "<vendorList/>"), ("vendor-index.xml", "<vendor/>"),
                   ("metadata.zip", zip_bytes([("vmware.xml", "<metadata/>")]))])
files = [("esx-driver.zip", "Network driver 1.0", "1.0", "Immediately",
          zip_bytes([("wrapper.zip", zip_bytes([("TARN-driver_1.0-offline_bundle.zip", depot)]))])),
         ("bios.zip", "BIOS 2.19", "2.19", "AfterReboot", zip_bytes([("TARN_BIOS_2.19_VMw.zip", depot)]))]
redfish = os.path.join(state, "redfish/v1/updateService")
os.makedirs(os.path.join(state, "repository"), exist_ok=True)
members = []
components = []
for n, (name, title, version, activates, data) in enumerate(files, 1):
    open(os.path.join(state, "repository", name), "wb").write(data)
    component = "/redfish/v1/updateService/ComponentRepository/%d" % n
    item = "/redfish/v1/updateService/updatetaskqueue/%d" % n
    components.append({"@odata.id": component})
    docs = {component: {"@odata.id": component, "Name": title, "Filename": name, "Version": version,
                        "Criticality": "Recommended", "Activates": activates,
                        "UpdatableBy": ["RuntimeAgent"], "SizeBytes": len(data),
                        "Digest": "sha256:" + hashlib.sha256(data).hexdigest(), "ExecutionParameters": ""},
            item: {"@odata.id": item, "Name": title, "Filename": name, "State": "Pending",
                   "Command": "ApplyUpdate", "UpdatableBy": ["RuntimeAgent"], "Component": component}}
    for path, doc in docs.items():
        d = os.path.join(state, path.lstrip("/"))
        os.makedirs(d, exist_ok=True)
        json.dump(doc, open(os.path.join(d, "index.json"), "w"), indent=1)
    members.append({"@odata.id": item, "Name": title, "State": "Pending"})
json.dump({"Members@odata.count": len(members), "Members": members},
          open(os.path.join(redfish, "updatetaskqueue/index.json"), "w"), indent=1)
json.dump({"Members@odata.count": len(components), "Members": components},
          open(os.path.join(redfish, "ComponentRepository/index.json"), "w"), indent=1)
PY
# The BIOS program asks for a reboot to activate the new firmware.
mkdir -p "$root/fakehost/answers"
printf '' >"$root/fakehost/answers/Execute_Component.out"
echo 1 >"$root/fakehost/answers/Execute_Component.rc"
queue_state() {
  for n in 1 2; do show "updateService/updatetaskqueue/$n" Name State; done
}
queue_state
wait_for "Polling interval reached"
wait_for "System is going to be rebooted in\|Reset server request is not processed\|further processing of the Mira queue is skipped"
sleep 0.5
echo "  at its next pass the service carries them out, one after the other:"
log_lines "$mark" 'Polling interval reached|Mode of update is detected|Downloading component .* successful|Deploying component \([^/]|deployment completed with|Processing reset server request|Rebooting the system'
echo "  (update mode 83 'S': queued updates on and a task waiting in the queue)"
echo "  the controller's queue now shows:"
python3 - "$state" <<'PY'
import json, os, sys
state = sys.argv[1]
for n in (1, 2):
    d = json.load(open(os.path.join(state, "redfish/v1/updateService/updatetaskqueue/%d/index.json" % n)))
    print("  %-20s %-9s %s" % (d.get("Name"), d.get("State"), (d.get("Result") or {}).get("MessageId")))
seen = []
for line in open(os.path.join(state, "requests.log")):
    r = json.loads(line)
    if r["method"] == "PATCH" and "updatetaskqueue" in r["path"]:
        body = r.get("body") or {}
        seen.append("%s %s %s" % (r["path"].rstrip("/").rsplit("/", 1)[1], body.get("State"),
                                  (body.get("Result") or {}).get("MessageId", "")))
print("  its result writes, in order: " + "; ".join(s.strip() for s in seen))
PY
show Systems/1/tarnquill/settings MessageID
echo "  the host's reboot, as the service asked for it (the fake esxcli's record):"
grep -h 'shutdown' "$root/fakehost/calls.log" | tr '\t' ' ' | sed 's/^/  /' || echo "  (none)"
mark=$(( $(log_count) + 1 ))
echo "  the host comes back (the fake reboot starts its uptime again); the next pass finds the"
echo "  reboot done and asks for no other:"
for _ in $(seq 200); do
  log_lines "$mark" 'Requested reboot is already performed' | grep -q . && break
  sleep 0.05
done
sleep 0.5
log_lines "$mark" 'Polling interval reached|Requested reboot is already performed|Rebooting the system'
show Systems/1/tarnquill/settings MessageID
reboots=$(grep -c 'shutdown' "$root/fakehost/calls.log" || true)
echo "  reboots asked for in all: $reboots"
[ "$reboots" -eq 1 ] || { echo "demo: the service asked for $reboots reboots, not one"; exit 1; }

echo
echo "== quill -status, beside the running service"
quill -status | sed 's/^/  /' || true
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

echo
echo "== An administrator stages an update bundle and deploys it (the update-manager road)"
echo "  On an ESXi host this road is open only while the update mode cannot be determined."
echo "  The demo opens it on purpose: from here on the simulator answers the controller's task"
echo "  queue read with an error (HTTP 500), so quill finds the mode undetermined (1); with the"
echo "  queue readable, quill -stage and -deploy are refused."
echo 'redfish.fault=GET */updatetaskqueue/?$expand=. 500 -1' >"$state/knobs.conf"
# The bundle: a Sheaf image, its tool kit (the fake tool) and two signed components; the
# host's rpm key ring holds the maker keys.
image=$root/images/bundle
components=$("$build/tools/demo/demobundle" "$image" "$root/fakehost")
echo "  the bundle image holds the update-manager tool kit and: $(echo $components)"
# The fake mount shows the image's files at the mount point.
echo "$image" >"$root/fakehost/mount.bundle"
mkdir -p "$root/var/log/orrery" "$root/opt/quill/config" "$root/tmp/stagingdirectory"
: >"$root/opt/quill/.GPGimportkeys"
# The fake tool: its dry run finds both components needed (each activates at the next
# reboot), its install reports both installed.
cat >"$root/fakehost/orrery/needs.xml" <<'XML'
<report><updatetobeappliedreport><system><needs_install>
<component><filename>nicfirmware.rpm</filename><name>NIC firmware</name><version>1.2.0</version><installedversion>1.0.0</installedversion><reboot_required>Yes</reboot_required><typeofcomponent>Firmware</typeofcomponent></component>
<component><filename>raidfirmware.rpm</filename><name>RAID firmware</name><version>1.2.0</version><installedversion>1.0.0</installedversion><reboot_required>Yes</reboot_required><typeofcomponent>Firmware</typeofcomponent></component>
</needs_install></system></updatetobeappliedreport></report>
XML
printf 'stage.combined = needs.xml\ndeploy.install_details = details.xml\n' >"$root/fakehost/orrery/scenario"
# The host's side of the controller's virtual media: while an image is inserted, the host
# shows the controller's virtual DVD-ROM drive.
(
  shown=
  while :; do
    if grep -Eqs '"Inserted" *: *true' "$redfish/Managers/1/VirtualMedia/2/index.json"; then
      if [ -z "$shown" ]; then
        mkdir -p "$root/proc/sys/dev/cdrom" "$root/sys/block/sr0/device"
        echo Mira >"$root/sys/block/sr0/device/vendor"
        echo "Virtual DVD-ROM" >"$root/sys/block/sr0/device/model"
        printf 'CD-ROM information\n\ndrive name:\tsr0\n' >"$root/proc/sys/dev/cdrom/info"
        shown=1
      fi
    elif [ -n "$shown" ]; then
      printf 'CD-ROM information\n\ndrive name:\n' >"$root/proc/sys/dev/cdrom/info"
      shown=
    fi
    sleep 0.02
  done
) &
media_pid=$!
# The administrator's request on the controller: stage the bundle of this image.
set_resource Systems/1/tarnquill '{"StagingDirectory": "/tmp/stagingdirectory", "IsSelfUpdate": false, "SelfUpdateStatus": "", "QUILLCompName": ""}'
set_resource Systems/1/tarnquill/settings '{"RequestStatus": "Pending", "OperationMode": "Online", "UriBaseline": "https://images.example/sheaf/bundle.iso", "StageRetryCount": 0, "StageRetryDelay": 0, "DirectDeploy": false, "InstallSet": [], "SaveLogs": false, "WaitTimeInSeconds": 0}'
show Systems/1/tarnquill/settings RequestStatus UriBaseline

# The RequestStatus values the program wrote since the given request-log line.
request_count() { wc -l <"$state/requests.log"; }
written_states() {
  python3 - "$state/requests.log" "$1" <<'PY'
import json, sys
seen = []
for n, line in enumerate(open(sys.argv[1]), 1):
    if n < int(sys.argv[2]):
        continue
    r = json.loads(line)
    body = r.get("body") or {}
    if r["method"] == "PATCH" and r["path"].rstrip("/").endswith("tarnquill/settings") and "RequestStatus" in body:
        seen.append(body["RequestStatus"])
print("  the states it wrote, in order: " + " -> ".join(seen))
PY
}
# The controller's system inventory of the bundle's components.
show_inventory() {
  echo "  the controller's system inventory:"
  python3 - "$redfish/Systems/1/tarnquill/systeminventory/index.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
for c in d.get("ComponentInventory", []):
    was = c.get("PreviousInstalledVersion")
    print("    %-17s %-14s in the bundle %s, installed %s%s%s" % (
        c.get("ComponentFileName"), c.get("ComponentName"), c.get("VersionInBaseline"), c.get("InstalledVersion"),
        " (was %s)" % was if was else "", ", " + c["DeploymentResult"] if c.get("DeploymentResult") else ""))
print("    ComponentCount %s, reboot required after the deploy: %s" % (
    d.get("ComponentCount"), d.get("RebootRequiredAfterDeploy")))
PY
}
request_status() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("RequestStatus"))' "$redfish/Systems/1/tarnquill/settings/index.json"; }
# The administrator's commands' log: its messages since the given line.
command_log_count() { cat "$root"/opt/quill/tmp/quill_*.log 2>/dev/null | tr -d '\r' | awk 'NF' | wc -l; }
command_log_lines() {
  cat "$root"/opt/quill/tmp/quill_*.log | tr -d '\r' | awk 'NF' | sed -n "$1,\$p" | grep -E "$2" |
      sed -e 's/^.* :: //' -e 's/^/  /'
}
# Runs one administrator's command: its output, exit status and the states it wrote.
admin_run() {
  local mark status=0
  mark=$(( $(request_count) + 1 ))
  quill "$@" | sed 's/^/  /' || status=$?
  echo "  (exit status $status)"
  written_states "$mark"
}
expect_state() {
  local now
  now=$(request_status)
  for wanted in "$@"; do [ "$now" = "$wanted" ] && return 0; done
  echo "demo: RequestStatus is \"$now\", not \"$*\""
  exit 1
}

echo
echo "== quill -stage: the controller inserts the image, the host mounts it, the tool kit and"
echo "   components are proven and the tool's dry run picks what to stage"
cmark=$(( $(command_log_count) + 1 ))
admin_run -stage
echo "  its log:"
command_log_lines "$cmark" 'Mode of update is detected|Verification of orrery hash|The verification of Orrery Files for version|is not covered by|Verification of x64/orrery_bin_x64'
show Systems/1/tarnquill/settings RequestStatus MessageID UriBaselineVersion
echo "  the staged components, with their signature companions and configuration:"
for c in $components; do
  echo "    $(cd "$root/tmp/stagingdirectory" && ls -d "${c%.rpm}"* 2>/dev/null | tr '\n' ' ')"
done
show_inventory
expect_state Staged

echo
echo "== quill -status"
quill -status | sed 's/^/  /' || true

echo
echo "== quill -deploy: the staged tool kit and components proven again, the tool's install"
admin_run -deploy
show Systems/1/tarnquill/settings RequestStatus MessageID
show_inventory
expect_state InstalledPendingReboot Activated
omitted=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("HasOmittedComponents"))' \
    "$redfish/Systems/1/tarnquill/systeminventory/index.json")
[ "$omitted" = "False" ] || { echo "demo: the inventory says HasOmittedComponents $omitted, yet nothing was omitted"; exit 1; }

echo
echo "== quill -status"
quill -status | sed 's/^/  /' || true

echo
echo "== What the fake host recorded"
echo "  the update-manager tool's runs:"
for run in $(ls "$root/fakehost/orrery/runs" | sort -n); do
  printf '    run %s: %s' "$run" "$(cat "$root/fakehost/orrery/runs/$run/mode")"
  tr '\0' ' ' <"$root/fakehost/orrery/runs/$run/args" | sed "s#$root##g; s/^/, arguments: /"
  echo
done
echo "  the image's mount and unmount:"
grep -hE '^(mount|umount)	.' "$root/fakehost/calls.log" | tr '\t' ' ' | sed "s#$root##g; s/^/    /" || echo "    (none)"

echo
echo "== Every bundle form: each naming of the tool kit with each way of its proof"
echo "   (the kit laid out in full: list A at the top level and in x64/, the extra files, the assets)"
# Stages and deploys a bundle of the given naming and proof; prints what was left out of the
# staging directory because no proof covers it, and the states written.
stage_and_deploy() {
  rm -rf "$image"
  "$build/tools/demo/demobundle" "$image" "$root/fakehost" "$1" "$2" >/dev/null
  set_resource Systems/1/tarnquill/settings '{"RequestStatus": "Pending"}'
  local cmark mark status=0
  cmark=$(( $(command_log_count) + 1 ))
  mark=$(( $(request_count) + 1 ))
  quill -stage >/dev/null || status=$?
  echo "  quill -stage (exit status $status):"
  # the names the log gives: the files no proof covers, by what became of them
  local log
  log=$(cat "$root"/opt/quill/tmp/quill_*.log | tr -d '\r' | awk 'NF' | sed -n "$cmark,\$p")
  named() { echo "$log" | grep -oE "$1 [^ ]+ is not covered" | awk '{print $(NF-3)}' | tr '\n' ' '; }
  echo "$log" | grep -oE 'Verification of orrery hash has succeeded|The verification of Orrery Files for version=\[[0-9]+\] has succeeded|Verification of x64/(tarn)?orrery_bin_x64 has succeeded' |
      head -1 | sed 's/^/    /'
  [ -z "$(named 'The tool-kit file')" ] || echo "    left out, as no proof covers them: $(named 'The tool-kit file')"
  [ -z "$(named 'The build-information file')" ] || echo "    kept though no proof covers it, read by its name only: $(named 'The build-information file')"
  [ -z "$(named 'The tool file')" ] || echo "    no proof covers these tool files, so the stage fails: $(named 'The tool file')"
  written_states "$mark"
  [ "$(request_status)" = Staged ] || return 0
  status=0
  mark=$(( $(request_count) + 1 ))
  quill -deploy >/dev/null || status=$?
  echo "  quill -deploy (exit status $status):"
  written_states "$mark"
}
for form in "newer carried" "older hashofhashes" "older aggregate" "older carried"; do
  echo
  echo "-- the ${form% *} naming, proven by the ${form#* } list" | sed 's/the hashofhashes list/the hash of hashes/'
  stage_and_deploy $form
  expect_state InstalledPendingReboot Activated
done
echo
echo "-- the newer naming with only the hash of hashes: it proves the seven tool files, not the REST"
echo "   tool or the channel driver the newer tool runs with, so the bundle is refused"
stage_and_deploy newer hashofhashes
expect_state StageFailed
