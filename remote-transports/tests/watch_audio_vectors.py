#!/usr/bin/python3
"""Writes WatchAudioVectors.inc: watch audio blocks and chunks made without our C++ code.

The blocks come from Python's own IMA ADPCM coder (audioop, Debian's Python 3.11), which puts the
earlier code of each byte in the high nibble; the watch's blocks put it in the low nibble, so
every code byte is swapped. The chunk headers come from struct. Run it with Debian's python3:

    /usr/bin/python3 watch_audio_vectors.py > WatchAudioVectors.inc
"""
import math
import struct
import warnings

warnings.filterwarnings("ignore", category=DeprecationWarning)
import audioop  # noqa: E402


def swap_nibbles(data):
    return bytes(((b & 0x0F) << 4) | (b >> 4) for b in data)


def block_of(samples):
    """The watch's block for `samples` (an odd count, so every code byte is full)."""
    assert len(samples) % 2 == 1
    header = struct.pack("<hBB", samples[0], 0, 0)
    rest = struct.pack("<%dh" % (len(samples) - 1), *samples[1:])
    codes, _ = audioop.lin2adpcm(rest, 2, (samples[0], 0))
    return header + swap_nibbles(codes)


def decoded(block, count):
    """What the watch's block decodes to (count - 1 even, so every code is used)."""
    predictor, index = struct.unpack("<hB", block[:3])
    index = min(index, 88)
    pcm, _ = audioop.adpcm2lin(swap_nibbles(block[4:]), 2, (predictor, index))
    values = [predictor] + list(struct.unpack("<%dh" % (len(pcm) // 2), pcm))
    return values[:count]


def c_bytes(data):
    return "{" + ", ".join("0x%02X" % b for b in data) + "}"


def c_samples(values):
    return "{" + ", ".join(str(v) for v in values) + "}"


tone = [int(12000 * math.sin(2 * math.pi * 440 * n / 16000)) for n in range(161)]
ramp = [-32768 + n * 4095 for n in range(17)]
steps = [0, 32767, -32768, 32767, -32768, 100, -100, 0, 5, 0, 0]
inputs = [("tone", tone), ("ramp", ramp), ("steps", steps), ("single", [-1234])]

print("// Made by watch_audio_vectors.py from Python's audioop and struct; do not edit.")
print("// clang-format off")
print("const std::vector<EncodeVector> kEncodeVectors{")
for name, samples in inputs:
    print('    {"%s", %s, %s},' % (name, c_samples(samples), c_bytes(block_of(samples))))
print("};")

# Blocks the encoder never makes: a start index, extreme codes, saturating predictors.
blocks = [
    ("index 40", bytes([0x10, 0x27, 40, 0]) + bytes([0x77, 0x77, 0x00, 0x88, 0xF1])),
    ("index 200 read as 88", bytes([0x00, 0x00, 200, 9]) + bytes([0x77, 0x77, 0x7F])),
    ("floor", bytes([0x00, 0x80, 88, 0]) + bytes([0xFF, 0xFF])),
    ("ceiling", bytes([0xFF, 0x7F, 60, 0]) + bytes([0x07, 0x70, 0x34])),
]
print("const std::vector<DecodeVector> kDecodeVectors{")
for name, block in blocks:
    count = 1 + 2 * (len(block) - 4)
    print('    {"%s", %s, %s},' % (name, c_bytes(block), c_samples(decoded(block, count))))
print("};")

chunks = [
    ("first of three", 0x0102, 0, 3, 320, bytes([1, 2, 3])),
    ("last of two", 0xFFFF, 1, 2, 65535, b""),
    ("only", 7, 0, 1, 1, bytes([0xAA] * 4)),
]
print("const std::vector<ChunkVector> kChunkVectors{")
for name, frame, index, count, samples, payload in chunks:
    wire = struct.pack("<BBBBBHH", 0x57, 0x42, 1, index, count, frame, samples) + payload
    print('    {"%s", %d, %d, %d, %d, %s, %s},' % (name, frame, index, count, samples,
                                                    c_bytes(payload), c_bytes(wire)))
print("};")
print("// clang-format on")
