#!/usr/bin/env python3
"""Finds fixed host paths that would be opened without the host root.

Every string literal in the given source trees that names a fixed place of the host
(/opt, /var, /tmp, /vmfs, ...) must be a quill::FixedHostPath, go straight into the one
resolver (HostPath or CGlobal::hostPath) on the same line, or stand in the allow-list
below with the reason it may stay. Prints each finding and exits 1 when there is one.
"""
import os
import re
import sys

LITERAL = re.compile(r'"(/+(?:opt|var|tmp|vmfs|usr|proc|sys|dev|etc|media|lib|lib64|run|root|home)(?:/[^"]*)?)"')
RESOLVED = re.compile(r'\b(?:FixedHostPath|HostPath|hostPath)\b')

# (file relative to the scanned root's parent, literal): why it may stay a bare text.
ALLOWED = {
    ("common/src/global/globalprocess.cpp", "/dev/null"):
        "compared with the caller's output file, never opened here",
    ("common/src/global/globalhost.cpp", "/dev"):
        "the device name handed to the host's mount command, which runs on the host itself",
    ("common/src/global/globalstartup.cpp", "/opt/tarn"):
        "the install directory as the product reports it; nothing in this build opens it",
    ("common/src/global/globalcrypto.cpp", "//usr//lib64"):
        "a search directory of libcrypto, resolved by findLibcryptoCandidates through hostPath",
    ("common/src/global/globalcrypto.cpp", "//lib64"):
        "a search directory of libcrypto, resolved by findLibcryptoCandidates through hostPath",
    ("controllerlib/support/debuglog.cpp", "/tmp/server.debug.log"):
        "the default log name; the settings reader resolves it through HostPath before the open",
    ("controllerlib/support/debuglog.cpp", "/dev/null"):
        "compared with the configured log name, never opened",
    ("service/src/commands/tarntoolslinuxservicemanager.cpp", "/proc/%1/exe"):
        "the kernel's view of a live process, which no host root holds",
    ("controllerlib/support/unixsocketpath.h", "/proc/self/fd/"):
        "the kernel's view of this process's own open directory, which no host root holds",
    ("service/src/utilities/cryptointerfacelinux.cpp", "/dev/urandom"):
        "the kernel's randomness, which no host root holds",
    ("controllerlib/channel/vdzci.cpp", "/vmfs/devices/char/vmkdriver/tarnmira-d0ccb%d"):
        "a format: DevicePath resolves each formatted device path through HostPath",
    ("service/src/rest/risadapter.cpp", "/tmp/stagingdirectory"):
        "the default staging directory written to the controller as the host names it, not opened here",
}

# Files whose fixed paths are all texts to compare with, never opened.
ALLOWED_FILES = {
    "service/src/rest/stagingdirectory.cpp":
        "the system and product directories a staging directory may not be, compared as texts",
}


def code_of(line, in_block):
    """The line without comments; whether a block comment is still open after it."""
    out = []
    i = 0
    in_string = False
    while i < len(line):
        if in_block:
            end = line.find("*/", i)
            if end < 0:
                return "".join(out), True
            i = end + 2
            in_block = False
            continue
        c = line[i]
        if in_string:
            out.append(c)
            if c == "\\" and i + 1 < len(line):
                out.append(line[i + 1])
                i += 2
                continue
            if c == '"':
                in_string = False
        elif line.startswith("//", i):
            break
        elif line.startswith("/*", i):
            in_block = True
            i += 2
            continue
        else:
            out.append(c)
            if c == '"':
                in_string = True
        i += 1
    return "".join(out), in_block


def scan(base, trees):
    findings = []
    for tree in trees:
        for directory, _, files in os.walk(os.path.join(base, tree)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, base)
                in_block = False
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        code, in_block = code_of(line, in_block)
                        for literal in LITERAL.findall(code):
                            if RESOLVED.search(code) or (relative, literal) in ALLOWED or relative in ALLOWED_FILES:
                                continue
                            findings.append("%s:%d: fixed path \"%s\" is not a quill::FixedHostPath "
                                            "and does not go through the host root" % (relative, number, literal))
    return findings


def main():
    if len(sys.argv) < 3:
        print("usage: check_fixed_paths.py <source root> <tree>...", file=sys.stderr)
        return 2
    findings = scan(sys.argv[1], sys.argv[2:])
    for finding in findings:
        print(finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
