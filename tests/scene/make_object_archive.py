#!/usr/bin/env python3
"""Writes a small object archive the way a data tool outside the engine would,
from the format tables alone, with nothing but the standard library.

Usage: make_object_archive.py OUT_DIR

OUT_DIR receives "object.veo2" (deflated) and one "<item>.payload" file per
item holding the bytes that the item's data block must load as, and
"model.veo2": a drawable model of three chunks on the effects "colour.vefx"
(two chunks sharing it) and "textured.vefx".
"""
import hashlib
import os
import struct
import sys
import zipfile


def header(metadata=b""):
    # file version, item-format version, metadata size, metadata
    return struct.pack("<III", 1, 1, len(metadata)) + metadata


def vertex_buffer(vertex_size, data, metadata=b""):
    return header(metadata) + struct.pack("<II", len(data) // vertex_size, vertex_size) + data


def index_buffer(index_size, data):
    return header() + struct.pack("<IB", len(data) // index_size, index_size) + data


def texture(fmt, dimension, width, height, depth, mips, array_size, data):
    return header() + struct.pack("<HBHHHBHI", fmt, dimension, width, height, depth, mips, array_size,
                                  len(data)) + data


def data_block(version, data):
    return header() + struct.pack("<II", len(data), version) + data


def main():
    out = sys.argv[1]
    # Three vertices of position (3 floats) and colour (4 bytes).
    vertices = b"".join(struct.pack("<fffBBBB", x, y, 0.0, r, g, b, 255)
                        for x, y, r, g, b in ((0, 0, 255, 0, 0), (1, 0, 0, 255, 0), (0, 1, 0, 0, 255)))
    indices = struct.pack("<HHHHHH", 0, 1, 2, 2, 1, 0)
    # 4x4 RGBA texels, then the 2x2 level.
    level0 = bytes((i * 16 + c * 4) & 0xFF for i in range(16) for c in range(4))
    level1 = bytes((200 + i * 8 + c) & 0xFF for i in range(4) for c in range(4))
    texels = level0 + level1
    box = struct.pack("<6f", -1.0, -2.0, -3.0, 1.0, 2.0, 3.0)
    info = b"MorphTarget smile 0.5\nMorphTarget frown 0.25\n"

    items = [
        # type, name, member, payload, member bytes, usage, form
        ("VB", "Positions", "vb_positions.bin", vertices, vertex_buffer(16, vertices, b"META"), None, None),
        ("IB", "Triangles", "ib_triangles.bin", indices, index_buffer(2, indices), None, None),
        ("TEX", "Checker", "tex_checker.bin", texels, texture(28, 0, 4, 4, 1, 2, 1, texels), None, None),
        ("ADB", "Box", "adb_box.bin", box, data_block(3, box), "BoundingBox", None),
        ("ADB", "Morphs", "adb_morphs.txt", info, info, "MorphTargetInfo", "TEXT"),
    ]
    manifest = "[VeModelData Manifest v1]\r\n"
    for kind, name, member, payload, _, usage, form in items:
        fields = [kind, name, member, hashlib.md5(payload).hexdigest().upper()]
        if usage:
            fields.append(usage)
        if form:
            fields.append(form)
        manifest += " ".join(fields) + "\r\n"

    chunkinfo = "\n".join([
        "[VeModelData ChunkDesc v1]",
        "CHUNK Body",
        "Effect body.vefx",
        "Technique Main",
        "IB Triangles",
        "IBRange 0 5",
        "VBRange 0 2",
        "Stream Geometry Positions",
        "Texture DiffuseTexture Checker",
        "PARAM Vector vColour 1 1 0.5 0.25 1",
        "SUBCHUNKS body_sub.txt",
        "ENDCHUNK",
        "",
    ])
    subchunks = "[VeModelData SubChunkDesc v1]\nSUBCHUNK 0 2 0 2 0 0 0 0 1 1 0\nSUBCHUNK 3 5 0 2 1 0 0 0 1 1 0\n"
    identity = " ".join(["1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1"])
    moved = " ".join(["1", "0", "0", "0", "0", "1", "0", "0", "0", "0", "1", "0", "0", "2", "0", "1"])
    skeleton = "[VeSkeleton v2]\n2\nHips\n" + identity + "\n\nSpine\n" + moved + "\nHips\n"

    with zipfile.ZipFile(os.path.join(out, "object.veo2"), "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("manifest.txt", manifest)
        archive.writestr("chunkinfo.txt", chunkinfo)
        archive.writestr("body_sub.txt", subchunks)
        archive.writestr("skeleton.txt", skeleton)
        for _, _, member, _, file_bytes, _, _ in items:
            archive.writestr(member, file_bytes)
    for _, name, _, payload, _, _, _ in items:
        with open(os.path.join(out, name + ".payload"), "wb") as f:
            f.write(payload)

    write_model(os.path.join(out, "model.veo2"))


def write_model(path):
    """Two triangles in the upper half, red and green, and a quad in the lower
    half textured with a red and a blue texel."""
    quad = struct.pack("<18f", -1, 1, 0.5, 0, 1, 0.5, -1, 0, 0.5, 0, 1, 0.5, 1, 1, 0.5, 1, 0, 0.5)
    tris = struct.pack("<6H", 0, 1, 2, 3, 4, 5)
    tex_quad = struct.pack("<20f", -1, 0, 0.5, 0, 0, 1, 0, 0.5, 1, 0, -1, -1, 0.5, 0, 1, 1, -1, 0.5, 1, 1)
    tex_tris = struct.pack("<6H", 0, 1, 2, 1, 3, 2)
    texels = bytes([255, 0, 0, 255, 0, 0, 255, 255])
    items = [
        ("VB", "Quad", "quad.vb", quad, vertex_buffer(12, quad)),
        ("IB", "Tris", "tris.ib", tris, index_buffer(2, tris)),
        ("VB", "TexQuad", "texquad.vb", tex_quad, vertex_buffer(20, tex_quad)),
        ("IB", "TexTris", "textris.ib", tex_tris, index_buffer(2, tex_tris)),
        ("TEX", "Checker", "checker.tex", texels, texture(28, 0, 2, 1, 1, 1, 1, texels)),
    ]
    manifest = "[VeModelData Manifest v1]\n" + "".join(
        "%s %s %s %s\n" % (kind, name, member, hashlib.md5(payload).hexdigest()) for kind, name, member, payload, _ in items)
    chunkinfo = """[VeModelData ChunkDesc v1]
CHUNK Left
Effect colour.vefx
Technique Main
IB Tris
IBRange 0 2
VBRange 0 5
Stream Geometry Quad
PARAM Vector vColour 1 1 0 0 1
ENDCHUNK
CHUNK Right
Effect colour.vefx
Technique Main
IBRange 3 5
VBRange 0 5
PARAM Vector vColour 1 0 1 0 1
ENDCHUNK
CHUNK Floor
Effect textured.vefx
Technique Main
IB TexTris
IBRange 0 5
VBRange 0 3
Stream Geometry TexQuad
Texture tDiffuse Checker
ENDCHUNK
"""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("manifest.txt", manifest)
        archive.writestr("chunkinfo.txt", chunkinfo)
        for _, _, member, _, file_bytes in items:
            archive.writestr(member, file_bytes)


if __name__ == "__main__":
    main()
