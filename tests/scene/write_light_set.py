#!/usr/bin/env python3
"""Writes a version 1.1 light set: a zip holding "manifest.txt" and the curve
streams back to back in "PackedAnimation", laid out field by field from the
curve-stream format. Standard library only.

Usage: write_light_set.py OUTPUT

The set holds a point light "Bulb", a directional light "Sun" and a spot
light "Key", each with keys at 0 and 4 seconds.
"""
import math
import struct
import sys
import zipfile

FLOAT, INT, BOOL, VECTOR3, VECTOR4, QUATERNION = 0, 1, 2, 4, 5, 6
LINEAR, SLERP = 0, 1
FORMATS = {FLOAT: "<f", INT: "<i", BOOL: "<B", VECTOR3: "<3f", VECTOR4: "<4f", QUATERNION: "<4f"}


def curve(data_type, keys, mode=LINEAR):
    """One keyframe curve stream: class header, then body, keys and values."""
    blob = b""
    table = b""
    for time, value in keys:
        table += struct.pack("<fI", time, len(blob))
        blob += struct.pack(FORMATS[data_type], *value)
    header = struct.pack("<BBHI", 1, 0, 0, 0)
    body = struct.pack("<HBBII", 1, data_type, mode, len(keys), len(blob))
    return header + body + table + blob


def quarter_turn_about_y():
    # Stored w, x, y, z.
    h = math.sqrt(0.5)
    return (h, 0.0, h, 0.0)


CURVES = [
    ("point.Bulb.vColor", curve(VECTOR4, [(0.0, (1.0, 1.0, 1.0, 1.0)), (4.0, (0.5, 0.5, 0.5, 1.0))])),
    ("point.Bulb.fIntensity", curve(FLOAT, [(0.0, (0.0,)), (4.0, (8.0,))])),
    ("point.Bulb.vPosition", curve(VECTOR3, [(0.0, (0.0, 0.0, 0.0)), (4.0, (4.0, -8.0, 2.0))])),
    ("point.Bulb.nDecayRate", curve(INT, [(0.0, (2,)), (4.0, (2,))])),
    ("directional.Sun.qOrientation",
     curve(QUATERNION, [(0.0, quarter_turn_about_y()), (4.0, quarter_turn_about_y())], SLERP)),
    ("directional.Sun.visibility", curve(BOOL, [(0.0, (1,)), (1.0, (0,)), (4.0, (0,))])),
    ("spot.Key.vPosition", curve(VECTOR3, [(0.0, (0.0, 10.0, 0.0)), (4.0, (0.0, 10.0, 0.0))])),
    ("spot.Key.fConeAngle", curve(FLOAT, [(0.0, (20.0,)), (4.0, (60.0,))])),
    ("spot.Key.fPenumbraAngle", curve(FLOAT, [(0.0, (-4.0,)), (4.0, (-4.0,))])),
]


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: write_light_set.py OUTPUT\n")
        return 2
    manifest = "[VeAnimationSet Manifest v1.1]\r\n" + "".join(name + "\r\n" for name, _ in CURVES)
    with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("manifest.txt", manifest)
        archive.writestr("PackedAnimation", b"".join(stream for _, stream in CURVES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
