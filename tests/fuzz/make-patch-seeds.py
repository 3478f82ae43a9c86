#!/usr/bin/env python3
"""Writes the seed corpus of the patch file fuzzer: a few good files and many odd ones."""
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "patch-corpus")


def header(fmt, tracks, division=96, length=6):
    return b"MThd" + struct.pack(">IHHH", length, fmt, tracks, division) + b"\0" * (length - 6)


def track(events, length=None):
    return b"MTrk" + struct.pack(">I", len(events) if length is None else length) + events


END = b"\x00\xff\x2f\x00"
NAME = b"\x00\xff\x03\x0btessivar.ini"
CCS = b"\x00\xb0\x4d\x10\x00\xb0\x4e\x7f\x00\xc0\x05"

seeds = {
    "good-format0.mid": header(0, 1) + track(NAME + CCS + END),
    "good-format1.mid": header(1, 2) + track(NAME + b"\x00\xff\x51\x03\x07\xa1\x20" + END)
    + track(b"\x60\xb1\x07\x64\x00\x90\x3c\x40\x10\x80\x3c\x00\x00\xb1\x0a\x40" + END),
    "smpte-division.mid": header(0, 1, division=0xE728) + track(CCS + END),
    "running-status.mid": header(0, 1) + track(b"\x00\xb0\x01\x02\x00\x03\x04\x00\x05\x06" + END),
    "running-status-across-meta.mid": header(0, 1)
    + track(b"\x00\xb0\x01\x02\x00\xff\x01\x01x\x00\x03\x04\x00\xf0\x02\x7e\xf7\x00\x05\x06" + END),
    "sysex-and-escape.mid": header(0, 1) + track(b"\x00\xf0\x05\x7e\x7f\x09\x01\xf7\x00\xf7\x01\xf8" + CCS + END),
    "long-header.mid": header(0, 1, length=10) + track(CCS + END),
    "alien-chunk.mid": header(1, 1) + b"XFIH\x00\x00\x00\x03abc" + track(CCS + END),
    "no-end-of-track.mid": header(0, 1) + track(CCS),
    "bytes-after-end.mid": header(0, 1) + track(CCS + END + b"\x00\xb0\x01\x01"),
    "long-delta.mid": header(0, 1) + track(b"\x8f\xff\xff\x7f\xb0\x01\x02" + END),
    "too-long-delta.mid": header(0, 1) + track(b"\x8f\xff\xff\xff\x7f\xb0\x01\x02" + END),
    "truncated-header.mid": header(0, 1)[:11],
    "truncated-chunk.mid": (header(0, 1) + track(CCS + END))[:-5],
    "track-length-past-end.mid": header(0, 1) + track(CCS + END, length=0x7FFFFFFF),
    "header-length-past-end.mid": header(0, 1)[:4] + struct.pack(">I", 0xFFFFFFF0) + b"\0\0\0\1\0\x60",
    "meta-length-past-end.mid": header(0, 1) + track(b"\x00\xff\x03\x8f\xff\xff\x7fabc"),
    "format2.mid": header(2, 2) + track(CCS + END) + track(CCS + END),
    "zero-tracks.mid": header(1, 0),
    "huge-track-count.mid": header(1, 0xFFFF) + track(CCS + END),
    "format0-two-tracks.mid": header(0, 2) + track(CCS + END) + track(CCS + END),
    "data-without-status.mid": header(0, 1) + track(b"\x00\x01\x02" + END),
    "status-in-data.mid": header(0, 1) + track(b"\x00\xb0\x01\x90" + END),
    "realtime-status.mid": header(0, 1) + track(b"\x00\xf8" + CCS + END),
    "notes-only.mid": header(0, 1) + track(b"\x00\x90\x3c\x40\x60\x80\x3c\x00" + END),
    "empty.mid": b"",
    "riff-wrapped.mid": b"RIFF\x20\x00\x00\x00RMIDdata" + header(0, 1) + track(CCS + END),
}
os.makedirs(here, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
