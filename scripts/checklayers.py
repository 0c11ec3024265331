#!/usr/bin/env python3
"""Checks the layering from the includes: no product file includes a header of a layer
above its own (or beside it, where the two do not depend on each other), every source of
common/src and service/src lies in a room, and the simulator and the fake host tools
include no product header.

From the bottom: controllerlib/support; crypto and smbios on support; channel on crypto;
smif and blackbox on the channel; redfish on smif, smbios, the channel and crypto; then
constants; the rooms of common/src: clock; logging and database on it; records on the
database; global on logging and records; migration on global; the rooms of service/src:
utilities; rest; security and commands on rest; queued and settings on commands and
security (beside each other); updatemanager on queued and settings; app on top.

Usage: checklayers.py [source root]. Prints each fault; exits 1 on any."""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))

MODULES = ["support", "crypto", "channel", "smif", "blackbox", "smbios", "redfish"]
# The rooms of a source tree: service/src/<room>/ holds the layer "service/<room>".
ROOMS = {
    "common": ["clock", "logging", "database", "records", "global", "migration"],
    "service": ["utilities", "rest", "security", "commands", "queued", "settings", "updatemanager", "app"],
}
# What each layer includes directly; a layer may include everything these reach.
DIRECT = {
    "support": [],
    "crypto": ["support"],
    "smbios": ["support"],
    "channel": ["crypto"],
    "smif": ["channel"],
    "blackbox": ["channel"],
    "redfish": ["smif", "smbios", "channel", "crypto"],
    "constants": MODULES,
    "common/clock": ["support"],
    "common/logging": ["common/clock", "constants"],
    "common/database": ["common/clock", "support"],
    "common/records": ["common/database"],
    "common/global": ["common/logging", "common/records", "constants", "crypto"],
    "common/migration": ["common/global"],
    "service/utilities": ["common/global", "blackbox"],
    "service/rest": ["service/utilities", "redfish"],
    "service/security": ["service/rest"],
    "service/commands": ["service/rest"],
    "service/queued": ["service/commands", "service/security"],
    "service/settings": ["service/commands", "service/security"],
    "service/updatemanager": ["service/queued", "service/settings", "service/security"],
    "service/app": ["service/updatemanager", "service/settings", "common/migration"],
}
# Directories that must include no product header at all.
STANDALONE = ["tools/mirasim", "tools/fakehost"]
# Product headers a standalone tool may include (none: the simulator keeps its own copy of
# the texts it shares with the product, so a slip on either side shows).
ALLOWED = set()
# Generated into the build tree from constants/version.h.in.
GENERATED = {"constants/version.h": "constants/version.h.in"}

# Where a spelling like "channel/hchan.h", "constants/x.h" or a bare "global.h" is found
# besides the including file's own folder: the include directories.
# Bare names are unique across the rooms; a name found in two places is reported, so it
# cannot silently resolve to the wrong room.
SEARCH = ["controllerlib", "."] + [
    f"{top}/src/{room}" for top, rooms in ROOMS.items() for room in rooms]
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")


def reach(layer, seen=None):
    seen = set() if seen is None else seen
    for below in DIRECT[layer]:
        if below not in seen:
            seen.add(below)
            reach(below, seen)
    return seen


def layer_of(path):
    """The layer of a repository path; "stray" for a file of a tree in rooms that lies in
    none of them; None outside the product."""
    parts = path.split("/")
    if parts[0] == "controllerlib" and len(parts) > 2 and parts[1] in MODULES:
        return parts[1]
    if parts[0] == "constants":
        return "constants"
    if parts[0] in ROOMS and len(parts) > 1 and parts[1] == "src":
        if len(parts) == 4 and parts[2] in ROOMS[parts[0]]:
            return f"{parts[0]}/{parts[2]}"
        return "stray"
    return None


def resolve(including, name):
    """The repository paths an include names (the including folder's file alone when it
    has one), or [] for a header outside the tree."""
    if name in GENERATED:
        return [GENERATED[name]]
    own = os.path.normpath(os.path.join(os.path.dirname(including), name))
    if os.path.isfile(os.path.join(ROOT, own)):
        return [own]
    found = []
    for base in SEARCH:
        path = os.path.normpath(os.path.join(base, name))
        if not path.startswith("..") and os.path.isfile(os.path.join(ROOT, path)) and path not in found:
            found.append(path)
    return found


def files_under(directory):
    for top, dirs, names in os.walk(os.path.join(ROOT, directory)):
        dirs.sort()
        for name in sorted(names):
            if SOURCE.search(name):
                yield os.path.relpath(os.path.join(top, name), ROOT)


def main():
    faults = []
    scanned = 0
    for directory in ["controllerlib", "constants", "common/src", "service/src"] + STANDALONE:
        for path in files_under(directory):
            scanned += 1
            own = layer_of(path)
            if own == "stray":
                faults.append(f"{path}: lies in no room of {'/'.join(path.split('/')[:2])}")
                continue
            standalone = any(path.startswith(d + "/") for d in STANDALONE)
            allowed = reach(own) | {own} if own else set()
            with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    targets = resolve(path, m.group(1))
                    if not targets:
                        continue
                    if len(targets) > 1:
                        faults.append(f"{path}:{number}: {m.group(1)} names {' and '.join(targets)}")
                        continue
                    target = targets[0]
                    theirs = layer_of(target)
                    if standalone:
                        if theirs is not None and (path, target) not in ALLOWED:
                            faults.append(f"{path}:{number}: includes the product header {target}")
                    elif own is not None and theirs is not None and theirs not in allowed:
                        faults.append(f"{path}:{number}: {own} includes {target} of {theirs}, "
                                      f"which is not below it")
    for fault in faults:
        print(fault)
    if scanned == 0:
        print(f"no sources found under {ROOT}")
        return 1
    print(f"layering: {scanned} files, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
