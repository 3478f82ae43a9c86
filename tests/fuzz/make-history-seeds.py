#!/usr/bin/env python3
"""Writes the seed corpus of the history file fuzzer: whole files and a few damaged ones."""
import os
import struct
import zlib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "history-corpus")
HEADER = b"Tessivar history 1\n"


def entry(kind, controller, value, lsb=0, name=b""):
    return struct.pack("<BHHBH", kind, controller, value, lsb, len(name)) + name


def record(kept, origin, entries, sound=None):
    payload = struct.pack("<HBI", kept, origin, len(entries)) + b"".join(entries)
    if sound is not None:
        payload += b"S" + struct.pack("<6f", *sound)
    return struct.pack("<II", len(payload), zlib.crc32(payload)) + payload


patch = [entry(0, 74, 64, name=b"Cutoff"), entry(2, 16, 9000, 48, b"Fine"),
         entry(3, 1234, 8191, name=b"Wave"), entry(4, 300, 5, name=b"Drive"),
         entry(1, 0, 3), entry(5, 0, 0)]
three = HEADER + record(0, 0, patch) + record(1, 1, patch[:2]) + record(2, 5, patch[:1])
seeds = {
    "empty.hist": HEADER,
    "three.hist": three,
    "back-and-add.hist": three + record(1, 2, patch[3:]),
    "heard.hist": HEADER + record(0, 4, patch, (-18.5, -17.0, -3.25, 1200.0, 0.125, 0.1)),
    "silent.hist": HEADER + record(0, 3, patch[:1], (float("-inf"),) * 3 + (0.0, 0.0, 0.0)),
    "cut.hist": three[:-5],
    "bad-crc.hist": three[:-1] + bytes([three[-1] ^ 1]),
    "huge-size.hist": HEADER + struct.pack("<II", 0xFFFFFFF0, 0),
}
os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
