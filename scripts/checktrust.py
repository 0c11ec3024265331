#!/usr/bin/env python3
"""Lists the trust data a built quill program carries: the files of its resource store
(read from the resource name table in the binary) and the test build's pinned signer
fingerprint and maker key ids (taken from constants/CMakeLists.txt), in the encodings a
program holds text in.

  checktrust.py --none <program>   fails when the program carries any of it (a
                                   production build carries no trust data yet, so
                                   whatever it carries is the test build's)
  checktrust.py --test <program>   fails unless the program carries both kinds: the scan
                                   must see what a test build carries, or it proves
                                   nothing about the other program
"""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The files the content verification reads from the resource store: keys and lists.
TRUST_FILE = re.compile(r"\.(pub|pem|rsa|sha512|asc|gpg|key)$", re.IGNORECASE)


def qt_hash(name):
    h = 0
    for c in name:
        h = ((h << 4) + ord(c)) & 0xFFFFFFFF
        h ^= (h & 0xF0000000) >> 23
        h &= 0x0FFFFFFF
    return h


def resource_names(data):
    """The names of the compiled resource tables: a big-endian 16-bit length, the name's
    32-bit hash, then the name in UTF-16BE. The hash makes a chance match unlikely."""
    names = set()
    candidate = re.compile(rb"(?=\x00[\x01-\xff][\x00-\x0f][\s\S]{3}\x00[\x20-\x7e])", re.DOTALL)
    for m in candidate.finditer(data):
        at = m.start()
        length = data[at + 1]
        raw = data[at + 6:at + 6 + 2 * length]
        if len(raw) != 2 * length or any(raw[i] != 0 for i in range(0, len(raw), 2)):
            continue
        name = raw.decode("utf-16-be")
        if all(0x20 < ord(c) < 0x7F for c in name) and qt_hash(name) == int.from_bytes(
                data[at + 2:at + 6], "big"):
            names.add(name)
    return names


def test_ids():
    """The test signer's fingerprint and the test maker keys' long ids of the test build."""
    text = open(os.path.join(TOP, "constants", "CMakeLists.txt")).read()
    fingerprints = re.findall(r'QUILL_TEST_SIGNING_KEY_FINGERPRINT="([0-9A-Fa-f]{40})"', text)
    makers = re.search(r'set\(QUILL_TEST_MAKER_KEYS "([^"]*)"', text)
    ids = fingerprints + ([e.split(":")[0] for e in makers.group(1).split(",")] if makers else [])
    if not fingerprints or len(ids) < 2:
        sys.exit("checktrust: the test build's ids are not found in constants/CMakeLists.txt")
    return ids


def carried_ids(data, ids):
    found = set()
    for i in ids:
        for form in {i.upper(), i.lower()}:
            for encoding in ("ascii", "utf-16-le", "utf-16-be"):
                if form.encode(encoding) in data:
                    found.add(i.upper())
    return found


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("--none", "--test"):
        sys.exit(__doc__)
    program = sys.argv[2]
    data = open(program, "rb").read()
    files = sorted(n for n in resource_names(data) if TRUST_FILE.search(n))
    ids = sorted(carried_ids(data, test_ids()))
    print("checktrust: %s carries %d trust files%s and %d test ids%s" %
          (program, len(files), (" (" + ", ".join(files) + ")") if files else "", len(ids),
           (" (" + ", ".join(ids) + ")") if ids else ""))
    if sys.argv[1] == "--none" and (files or ids):
        sys.exit("checktrust: %s carries the test build's trust data" % program)
    if sys.argv[1] == "--test" and not (files and ids):
        sys.exit("checktrust: the scan does not see the trust data of the test build's %s" % program)


if __name__ == "__main__":
    main()
