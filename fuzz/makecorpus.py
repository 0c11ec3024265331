#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets whose inputs are framed controller replies
or URLs: each seed is a well-formed input that reaches the target's success path, so the
fuzzer starts from there instead of from nothing. Run from the repository root; needs
the openssl command line for the controller certificate of the negotiation seed."""
import os
import struct
import subprocess
import tempfile

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    directory = os.path.join(HERE, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def u32(value):
    return struct.pack("<I", value)


def reply(body_from_offset_8):
    """One reply of fakecontroller.h: a 2-byte length, then the reply bytes from offset 8."""
    return struct.pack("<H", len(body_from_offset_8)) + body_from_offset_8


def at(size, fields):
    """Bytes of a reply from offset 8 on, with each (reply offset, bytes) placed."""
    out = bytearray(size)
    for offset, data in fields:
        out[offset - 8:offset - 8 + len(data)] = data
    return bytes(out)


# ---- component download: pieces of command 297 (status 8, size 24, data 40) ----

def piece(data):
    return reply(at(32 + len(data), [(8, u32(0)), (24, u32(len(data))), (40, data)]))


write("componentdownload", "small", piece(b"component bytes\n"))
write("componentdownload", "two-chunks", piece(bytes(range(256)) * 8) + piece(b"tail"))
write("componentdownload", "empty", piece(b"") * 3)

# ---- BLOB read, listing and Redfish replies ----

info = bytearray(368)
info[4:4 + 24] = b"application/octet-stream"
info[100:103] = b'"1"'
read_info = reply(at(8 + 368, [(8, u32(0)), (12, u32(5)), (16, bytes(info))]))
read_piece = reply(at(13, [(8, u32(0)), (12, u32(5)), (16, b"hello")]))
listing = reply(at(36 + 10, [(8, u32(0)), (40, u32(2)), (44, b"key1/key2\0")]))
listing_more = reply(at(36 + 6, [(8, u32(1)), (40, u32(1)), (44, b"key0/\0")]))
http = b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"
inline = reply(at(12 + len(http), [(8, u32(0)), (12, u32(0)), (16, u32(len(http))), (20, http)]))
done = reply(u32(0))
# The long POST goes through a request BLOB: create, two writes, the request, the delete.
post = done + done + done + inline + done
write("blobreplies", "inline", read_info + read_piece + listing + inline + post)
write("blobreplies", "listing-in-parts", reply(at(8 + 368, [(8, u32(0))])) + listing_more + listing + inline)

# ---- network URLs ----

for name, text in [
    ("https-port", b"https://10.0.0.1:8443/redfish/v1/Systems?$expand=*"),
    ("ipv6-zone", b"http://[fe80::1%25vmk0]:80/x"),
    ("user-info", b"https://user:pa%40ss@mira.example/path#frag"),
    ("bare-host", b"mira.local"),
]:
    write("networkurl", name, text)

# ---- channel security ----

# Mode 0: a packet sealed by the target itself and handed back whole, and raw bytes.
write("hchansec", "sealed", bytes([0x02, 0xFF, 0x00, 0x01]) + b"GetStatus reply payload of some length..")
write("hchansec", "raw", bytes([0x00, 0x10, 0x00, 0x00]) + bytes(range(64)))

# Mode 1: a negotiation with an RSA controller certificate and a key-agreement reply.
with tempfile.TemporaryDirectory() as tmp:
    der = os.path.join(tmp, "c.der")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                    os.path.join(tmp, "k.pem"), "-subj", "/CN=mira", "-days", "3650", "-outform", "DER",
                    "-out", der], check=True, capture_output=True)
    certificate = open(der, "rb").read()
certificate_part = bytearray(14 + len(certificate))
certificate_part[12:14] = struct.pack("<H", len(certificate))
certificate_part[14:] = certificate
certificate_part += bytes(-len(certificate_part) % 16)  # the split byte counts in 16s
key_agreement = bytes(12) + bytes(range(1, 17))  # status 0, the controller's IV
assert len(certificate_part) // 16 <= 255
write("hchansec", "negotiation-rsa",
      bytes([0x01, len(certificate_part) // 16]) + bytes(certificate_part) + key_agreement)
