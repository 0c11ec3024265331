#!/bin/sh
# Runs hostfacts in a throw-away host root: the fake ESXi tools on PATH, the CD-ROM and
# sysfs files of a virtual DVD-ROM, an SMBIOS image with a TPM record, and a bundle
# holding firmware for ESXi 6.7 and 7.0. Usage: run.sh <hostfacts binary>
set -eu
bin=${1:?usage: run.sh <hostfacts binary>}
here=$(cd "$(dirname "$0")" && pwd)
root=$(mktemp -d "${TMPDIR:-/tmp}/quill-hostfacts-XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM
export QUILL_HOST_ROOT="$root"
export QUILL_FAKEHOST_STATE="$root/fakehost"
PATH="$here/../fakehost:$PATH"
export PATH

mkdir -p "$root/proc/sys/dev/cdrom" "$root/sys/block/sr0/device" "$root/sys/block/sr1/device" \
         "$root/vmfs/devices/char/mem" "$root/var/run"
printf 'CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n\ndrive name:\t\tsr1\tsr0\ndrive speed:\t\t24\n' \
  >"$root/proc/sys/dev/cdrom/info"
printf 'Tarnex  \n' >"$root/sys/block/sr0/device/vendor"
printf 'Virtual DVD-ROM \n' >"$root/sys/block/sr0/device/model"
printf 'HL-DT-ST\n' >"$root/sys/block/sr1/device/vendor"
printf 'DVD+-RW GHB0N\n' >"$root/sys/block/sr1/device/model"

python3 - "$root" <<'PY'
import sys, zipfile
root = sys.argv[1]
# SMBIOS image: the 31-byte entry point, a type-224 structure with byte 4 = 0x01, the end.
entry = b"_SM_" + bytes(27)
tpm = bytes([224, 7, 0x05, 0x00, 0x01, 0x00, 0x03]) + b"\0\0"
end = bytes([127, 4, 0xff, 0xff]) + b"\0\0"
open(root + "/vmfs/devices/char/mem/smbios", "wb").write(entry + tpm + end)
with zipfile.ZipFile(root + "/bundle.zip", "w") as z:
    z.writestr("metadata.zip", "m")
    z.writestr("firmware.vmexe", "for ESXi 6.7")
    z.writestr("firmware.vmexe64", "for ESXi 7.0 and later")
PY

echo "== ESXi 7.0.3"
"$bin" --bundle "$root/bundle.zip" --package /stage/quill-2.5.6-10.linux.x86_64.rpm --df /vmfs/volumes/ds1 --mount
echo "== ESXi 6.7.0, 4 TiB free"
mkdir -p "$root/fakehost/answers"
echo "VMware ESXi 6.7.0 build-8169922" >"$root/fakehost/answers/vmware.out"
printf 'Filesystem 1024-blocks Used Available Capacity Mounted on\n/vmfs/volumes/ds1 9999999999 1 4294967296 1%% /\n' \
  >"$root/fakehost/answers/df.out"
"$bin" --bundle "$root/bundle.zip" --df /vmfs/volumes/ds1
echo "== host tool calls"
cat "$root/fakehost/calls.log" 2>/dev/null || echo "(none)"
