#!/usr/bin/env python3
"""Seeds for the MP4 fuzzer: one small QuickTime movie per sample-entry type
the reader knows (those with a reader of their own and those its codec table
names), each with the child boxes its codec reads, sound entries in both
layouts (version 0 and 1) with a constant sample size of 1 or 2, and the PCM
entries also with no channels and with no bits. ffmpeg writes only a few of
these types; the rare ones are where the reader's special cases are.

    mp4-entry-seeds.py FOLDER
"""
import os
import struct
import sys


def box(kind, payload=b""):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full_box(kind, version_flags, payload):
    return box(kind, struct.pack(">I", version_flags) + payload)


SOUND = [b"soun", b".mp3", b"mp4a", b"twos", b"sowt", b"QDMC", b"QDM2", b"ima4", b"IMA4", b"dvi ", b"alaw",
         b"ulaw", b"raw ", b"MAC3", b"MAC6", b"Qclp", b"sqcp", b"s723", b"samr", b"sevc", b"evrc", b"in24",
         b"ms\x00\x02", b"ms\x00\x11", b"ms\x00\x55",
         # Named by the codec table only: no reader, so their tracks are left out.
         b"ac-3", b"ec-3", b"fl32", b"fl64", b"in32", b"dvca", b"NONE", b"ms\x20\x00", b"alac", b"qdm2"]
VIDEO = [b"vide", b"mp4v", b"SVQ1", b"ZyGo", b"DIVX", b"h263", b"h264", b"s263", b"avc1", b"cvid", b"3IV1",
         b"3iv1", b"3IV2", b"3iv2", b"3IVD", b"3ivd", b"3VID", b"3vid", b"mjpa", b"mjqt", b"dvc ", b"dvp ",
         b"VP31", b"vp31", b"jpeg", b"IV41", b"rpza", b"rle ", b"SVQ3", b"raw ",
         b"smc ", b"kpcd", b"png ", b"mjpb", b"dvcp", b"gif ", b"tiff", b"2vuY", b"yuv2", b"v308", b"v408",
         b"v216", b"v410", b"v210", b"hdv1", b"hdv2", b"xdv2", b"mx5p", b"AVmp"]
PCM = [b"raw ", b"NONE", b"twos", b"sowt", b"alaw", b"ulaw"]


def esds(object_type, specific=b"\x12\x10"):
    # Object type, stream type, buffer size (24 bits), maximum and average bit rates, the specific info.
    config = bytes([0x04, 13 + 2 + len(specific), object_type, 0x15, 0, 0x10, 0, 0, 0, 0x80, 0, 0, 0, 0x40, 0, 0x05,
                    len(specific)]) + specific
    descriptor = bytes([0x03, 3 + len(config) + 3, 0, 1, 0]) + config + bytes([0x06, 1, 2])
    return full_box(b"esds", 0, descriptor)


def children(kind):
    """The boxes inside an entry that its codec reads."""
    if kind in (b"mp4a", b"soun"):
        return esds(0x40)
    if kind == b".mp3" or kind == b"ms\x00\x55":
        return esds(0x6B, b"")
    if kind == b"mp4v" or kind == b"DIVX":
        return esds(0x20, b"\x00\x00\x01\xb0\x01")
    if kind in (b"avc1", b"h264"):
        return box(b"avcC", b"\x01\x64\x00\x1e\xff\xe1\x00\x04\x67\x64\x00\x1e\x01\x00\x02\x68\xee")
    if kind in (b"Qclp", b"sqcp"):
        return box(b"dqcp", b"qcom" + bytes(4))
    if kind == b"s723":
        return box(b"d723", b"ffmp" + bytes(4))
    if kind in (b"sevc", b"evrc"):
        return box(b"devc", b"ffmp" + bytes(4))
    if kind in (b"ac-3", b"ec-3"):
        return box(b"dac3", b"\x10\x3d\x40")
    if kind == b"QDM2" or kind == b"qdm2":
        return box(b"wave", box(b"frma", b"QDM2") + esds(0x40))
    return b""


def sound_entry(kind, version, channels=2, bits=16):
    entry = bytes(6) + struct.pack(">HHHI", 1, version, 0, 0)
    entry += struct.pack(">HHHHI", channels, bits, 0, 0, 8000 << 16)
    if version == 1:
        entry += struct.pack(">IIII", 64, 34, 34 * max(channels, 1), 2)
    return box(kind, entry + children(kind))


def video_entry(kind):
    entry = bytes(6) + struct.pack(">H", 1) + bytes(16) + struct.pack(">HH", 32, 16)
    entry += struct.pack(">II", 72 << 16, 72 << 16) + bytes(4) + struct.pack(">H", 1) + bytes(32)
    entry += struct.pack(">Hh", 24, -1)
    return box(kind, entry + children(kind))


def trak(video, entry, samples, sizes, const_size, offset):
    stsz = full_box(b"stsz", 0, struct.pack(">II", const_size, samples) +
                    (b"".join(struct.pack(">I", s) for s in sizes) if const_size == 0 else b""))
    stbl = box(b"stbl", full_box(b"stsd", 0, struct.pack(">I", 1) + entry) +
               full_box(b"stts", 0, struct.pack(">III", 1, samples, 512 if video else 1)) +
               full_box(b"stsc", 0, struct.pack(">IIII", 1, 1, samples, 1)) + stsz +
               full_box(b"stco", 0, struct.pack(">II", 1, offset)) +
               (full_box(b"stss", 0, struct.pack(">II", 1, 1)) if video else b""))
    media_header = full_box(b"vmhd", 1, bytes(8)) if video else full_box(b"smhd", 0, bytes(4))
    handler = b"vide" if video else b"soun"
    tkhd = full_box(b"tkhd", 0, bytes(8) + struct.pack(">I", 1) + bytes(60) +
                    struct.pack(">II", (32 << 16) if video else 0, (16 << 16) if video else 0))
    mdia = box(b"mdia", full_box(b"mdhd", 0, bytes(8) + struct.pack(">III", 12800 if video else 8000, 1536, 0)) +
               full_box(b"hdlr", 0, struct.pack(">I", 0) + handler + bytes(12) + b"Media") +
               box(b"minf", media_header + stbl))
    return box(b"trak", tkhd + mdia)


def movie(video, entry, const_size=2):
    samples, sizes = (3, [100, 100, 100]) if video else (300, [])
    if not video and const_size == 0:
        sizes = [2] * samples
    ftyp = box(b"ftyp", b"qt  " + bytes(4) + b"qt  ")
    mvhd = full_box(b"mvhd", 0, bytes(8) + struct.pack(">II", 1000, 120) + bytes(80))

    def moov(offset):
        return box(b"moov", mvhd + trak(video, entry, samples, sizes, 0 if video else const_size, offset))
    data_offset = len(ftyp) + len(moov(0)) + 8
    payload = bytes(range(256)) * 4
    return ftyp + moov(data_offset) + box(b"mdat", payload[:300 if video else 600])


def name_of(kind):
    return "".join(chr(c) if chr(c).isalnum() else "_" for c in kind)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    files = {}
    for kind in SOUND:
        for version in (0, 1):
            for const_size in (1, 2):
                files["sound-%s-v%d-c%d.mov" % (name_of(kind), version, const_size)] = movie(
                    False, sound_entry(kind, version), const_size)
        files["sound-%s-sizes.mov" % name_of(kind)] = movie(False, sound_entry(kind, 0), 0)
    for kind in PCM:
        files["sound-%s-no-channels.mov" % name_of(kind)] = movie(False, sound_entry(kind, 0, channels=0))
        files["sound-%s-no-bits.mov" % name_of(kind)] = movie(False, sound_entry(kind, 0, bits=0))
    for kind in VIDEO:
        files["video-%s.mov" % name_of(kind)] = movie(True, video_entry(kind))
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
