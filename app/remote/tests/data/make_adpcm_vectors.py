#!/usr/bin/python3
"""Writes adpcm_vectors.json: golden vectors for the remote's IMA ADPCM decoding.

An independent reference written from the IMA ADPCM tables (not from our C++ code). Run it with
/usr/bin/python3 from this folder; the output is checked in beside it.

Each vector: frames (hex strings) fed in order to one decoder, the nibble order, an optional
resynchronisation (predictor, step index) applied before a given frame, a gain in decibels, and
for every frame the raw decoded samples, the post-processed samples and the decoder state after it.
"""
import json
import math
import random

STEPS = [
    7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66,
    73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408,
    449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066,
    2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794,
    32767,
]
INDEX = [-1, -1, -1, -1, 2, 4, 6, 8]


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


class Decoder:
    def __init__(self, low_first):
        self.pred = 0
        self.index = 0
        self.low_first = low_first

    def nibble(self, code):
        step = STEPS[self.index]
        diff = step >> 3
        if code & 1:
            diff += step >> 2
        if code & 2:
            diff += step >> 1
        if code & 4:
            diff += step
        if code & 8:
            diff = -diff
        self.pred = clamp(self.pred + diff, -32768, 32767)
        self.index = clamp(self.index + INDEX[code & 7], 0, 88)
        return self.pred

    def frame(self, data):
        out = []
        for b in data:
            hi, lo = b >> 4, b & 15
            first, second = (lo, hi) if self.low_first else (hi, lo)
            out.append(self.nibble(first))
            out.append(self.nibble(second))
        return out


def round_half_away(x):
    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)


def post_process(x, gain_db):
    n = len(x)
    if n == 0:
        return []
    y = list(x)
    if n >= 3:
        for i in range(1, n - 1):
            y[i] = (x[i - 1] + 2 * x[i] + x[i + 1]) >> 2  # Python >> floors, as required
    d = gain_db
    if math.isnan(d) or math.isinf(d):
        d = 0.0
    d = clamp(d, -24.0, 24.0)
    g = 10.0 ** (d / 20.0)
    return [clamp(round_half_away(v * g), -32768, 32767) for v in y]


def make_vector(name, frames, low_first, gain_db, sync=None):
    dec = Decoder(low_first)
    results = []
    for i, f in enumerate(frames):
        if sync is not None and sync["beforeFrame"] == i:
            dec.pred = clamp(sync["predictor"], -32768, 32767)
            dec.index = clamp(sync["stepIndex"], 0, 88)
        raw = dec.frame(f)
        results.append({
            "raw": raw,
            "processed": post_process(raw, gain_db),
            "predictorAfter": dec.pred,
            "stepIndexAfter": dec.index,
        })
    vector = {
        "name": name,
        "lowNibbleFirst": low_first,
        "gainDB": "nan" if math.isnan(gain_db) else gain_db,
        "frames": [bytes(f).hex() for f in frames],
        "expected": results,
    }
    if sync is not None:
        vector["sync"] = sync
    return vector


def speech_like(rng, count):
    """ADPCM bytes of a decaying tone with noise, encoded by a small IMA encoder."""
    pred, index = 0, 0
    out = []
    codes = []
    for i in range(count * 2):
        target = int(9000 * math.sin(i * 0.07) * math.exp(-i / 900.0) + rng.gauss(0, 300))
        step = STEPS[index]
        diff = target - pred
        code = 0
        if diff < 0:
            code = 8
            diff = -diff
        if diff >= step:
            code |= 4
            diff -= step
        if diff >= step >> 1:
            code |= 2
            diff -= step >> 1
        if diff >= step >> 2:
            code |= 1
        # follow the decoder to keep the encoder in step
        d = Decoder(False)
        d.pred, d.index = pred, index
        d.nibble(code)
        pred, index = d.pred, d.index
        codes.append(code)
    for i in range(0, len(codes), 2):
        out.append((codes[i] << 4) | codes[i + 1])
    return out


def main():
    rng = random.Random(20261216)
    vectors = []
    speech = speech_like(rng, 600)
    frames = [speech[i:i + 120] for i in range(0, 600, 120)]
    vectors.append(make_vector("speech_like_5_frames_high_first_10dB", frames, False, 10.0))
    vectors.append(make_vector("speech_like_5_frames_low_first_0dB", frames, True, 0.0))
    noise = [[rng.randrange(256) for _ in range(120)] for _ in range(4)]
    vectors.append(make_vector("random_bytes_high_first_minus6dB", noise, False, -6.0))
    vectors.append(make_vector("random_bytes_high_first_plus30dB_clamped", noise, False, 30.0))
    vectors.append(make_vector("saturating_0x77", [[0x77] * 60, [0x77] * 60], False, 0.0))
    vectors.append(make_vector("saturating_0xff", [[0xFF] * 60, [0x08] * 60], False, 24.0))
    vectors.append(make_vector("sync_before_third_frame", frames[:4], False, 10.0,
                               {"beforeFrame": 2, "predictor": -200, "stepIndex": 32}))
    vectors.append(make_vector("sync_out_of_range_clamped", frames[:2], False, 0.0,
                               {"beforeFrame": 1, "predictor": 40000, "stepIndex": 200}))
    vectors.append(make_vector("frame_size_134", [speech[:134], speech[134:268]], False, 10.0))
    vectors.append(make_vector("nan_gain", [speech[:120]], False, float("nan")))
    with open("adpcm_vectors.json", "w") as f:
        f.write('{"vectors": [\n')
        f.write(",\n".join(json.dumps(v, allow_nan=False) for v in vectors))
        f.write("\n]}\n")


if __name__ == "__main__":
    main()
