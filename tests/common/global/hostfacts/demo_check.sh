#!/bin/sh
# The hostfacts demo on its fixtures prints these facts. Usage: demo_check.sh <run.sh> <hostfacts binary>
set -eu
out=$(sh "$1" "$2")
status=0
while IFS= read -r line; do
  printf '%s\n' "$out" | grep -qxF -e "$line" || { echo "missing: $line"; status=1; }
done <<'EXPECTED'
== ESXi 7.0.3
server generation: Wave10 or later
operating system: VMware ESXi 7.0.3
free space on /vmfs/volumes/ds1: 536870912000 bytes
self-update in /stage/quill-2.5.6-10.linux.x86_64.rpm: yes
controller driver installed: yes
TPM enabled and present: yes
CD-ROM drives: sr1 sr0
virtual DVD-ROM: /dev/sr0
mount /dev/sr0: 0, mount point present
unmount: done
== ESXi 6.7.0, 4 TiB free
operating system: VMware ESXi 6.7.0
free space on /vmfs/volumes/ds1: 4398046511104 bytes
EXPECTED
printf '%s\n' "$out" | grep -q 'bundle .*: component firmware.vmexe64$' || { echo "missing: vmexe64 on 7.0"; status=1; }
printf '%s\n' "$out" | grep -q 'bundle .*: component firmware.vmexe$' || { echo "missing: vmexe on 6.7"; status=1; }
[ "$status" -eq 0 ] || printf '%s\n' "$out"
exit "$status"
