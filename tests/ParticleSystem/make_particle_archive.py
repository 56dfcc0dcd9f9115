#!/usr/bin/env python3
"""Writes a particle archive the way a data tool outside the engine would,
from the format descriptions alone, with nothing but the standard library.

Usage: make_particle_archive.py OUT_PATH

OUT_PATH receives a deflated zip with two billboard systems ("Embers" on the
CPU, "Glow" on the GPU), a texture map binding the 2 x 2 texture item
"spark" to the slot "gTex" of the first system, and the manifest.
"""
import hashlib
import struct
import sys
import zipfile


def texture_item(width, height, texels):
    # file version, item-format version, no metadata; then the description:
    # format 28 (RGBA8), 2D, width, height, depth 1, one mip, one slice.
    return struct.pack("<III", 1, 1, 0) + struct.pack("<HBHHHBHI", 28, 0, width, height, 1, 1, 1,
                                                      len(texels)) + texels


def main():
    texels = bytes([255, 255, 255, 255] * 4)
    particles = "\r\n".join([
        "Velko Particle Editor Project 1.0",
        "ParticleSystem Billboard Embers",
        "  MaxParticles 50",
        "  Shader \"fire.vefx\"",
        "  Emitter Shape Spark",
        "    EmissionRate Param Fixed 60",
        "    LifeTime Param Fixed 10",
        "    Size Param Fixed 0.25",
        "    Shape Box",
        "      Center 0 0 0",
        "      Dim 0.1 0.1 0",
        "    EndShape",
        "  EndEmitter",
        "EndParticleSystem",
        "ParticleSystem GPUBillboard Glow",
        "  MaxParticles 4",
        "  Shader \"gpu.vefx\"",
        "EndParticleSystem",
        "",
    ])
    manifest = "[VeModelData Manifest v1]\r\nTEX spark spark.tex %s\r\n" % hashlib.md5(texels).hexdigest().upper()
    with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("particleFile.txt", particles)
        archive.writestr("texturemapping.txt", "0 gTex spark\r\n")
        archive.writestr("manifest.txt", manifest)
        archive.writestr("spark.tex", texture_item(2, 2, texels))


if __name__ == "__main__":
    main()
