#!/usr/bin/env python3
"""kartgrid's Tiled maps in the real Tiled, headless: each of our maps, TMX
and JSON in every layer encoding, opens and is saved again by Tiled with the
same gids; tmxrasterizer draws the tileset's 256 tiles, each its own gray, in
id order; a map of ours edited (some gids changed) and saved by Tiled in each
encoding imports exactly the changed points. Gids are read here with
Python's zlib, gzip and base64 and the zstd program, not kartgrid's code.

  tiled_e2e.py KARTGRID WORLDGEN SCRATCH
"""
import base64
import gzip
import json
import os
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

from PIL import Image

KARTGRID, WORLDGEN, SCRATCH = sys.argv[1:4]
ENCODINGS = ["csv", "base64", "base64-zlib", "base64-gzip", "base64-zstd"]
ENV = dict(os.environ, QT_QPA_PLATFORM="offscreen")
ENV.setdefault("XDG_RUNTIME_DIR", os.path.join(SCRATCH, "runtime"))
failures = []


def run(*args, ok=True):
    result = subprocess.run(args, env=ENV, capture_output=True, text=True)
    if ok and result.returncode != 0:
        raise SystemExit(f"{' '.join(args)}: exit {result.returncode}\n{result.stderr}")
    return result


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAILED: {what}")


def unpack(data, compression):
    if compression == "zlib":
        return zlib.decompress(data)
    if compression == "gzip":
        return gzip.decompress(data)
    if compression == "zstd":
        return subprocess.run(["zstd", "-d", "-c"], input=data, capture_output=True,
                              check=True).stdout
    return data


def pack(data, compression):
    if compression == "zlib":
        return zlib.compress(data)
    if compression == "gzip":
        return gzip.compress(data)
    if compression == "zstd":
        return subprocess.run(["zstd", "-c", "-q"], input=data, capture_output=True,
                              check=True).stdout
    return data


def gids_of(encoding, compression, data):
    if encoding == "csv":
        return [int(cell) for cell in data.replace("\n", "").split(",")]
    raw = unpack(base64.b64decode(data.strip()), compression)
    return list(struct.unpack(f"<{len(raw) // 4}I", raw))


def text_of(encoding, compression, gids):
    if encoding == "csv":
        return ",".join(map(str, gids))
    return base64.b64encode(pack(struct.pack(f"<{len(gids)}I", *gids), compression)).decode()


def read_map(path):
    """The map's layers as {name: (encoding, compression, gids)}."""
    layers = {}
    if path.endswith(".tmx"):
        for layer in ET.parse(path).getroot().iter("layer"):
            data = layer.find("data")
            encoding, compression = data.get("encoding"), data.get("compression", "")
            layers[layer.get("name")] = (encoding, compression,
                                         gids_of(encoding, compression, data.text))
    else:
        for layer in json.load(open(path))["layers"]:
            data = layer["data"]
            if isinstance(data, list):
                layers[layer["name"]] = ("csv", "", data)
            else:
                compression = layer.get("compression", "")
                layers[layer["name"]] = ("base64", compression,
                                         gids_of("base64", compression, data))
    return layers


def edit_map(path, changes):
    """`changes` {layer name: {index: gid}} written into the map in its own encoding."""
    if path.endswith(".tmx"):
        tree = ET.parse(path)
        for layer in tree.getroot().iter("layer"):
            if layer.get("name") not in changes:
                continue
            data = layer.find("data")
            encoding, compression = data.get("encoding"), data.get("compression", "")
            gids = gids_of(encoding, compression, data.text)
            for index, gid in changes[layer.get("name")].items():
                gids[index] = gid
            data.text = text_of(encoding, compression, gids)
        tree.write(path, encoding="UTF-8", xml_declaration=True)
        return
    document = json.load(open(path))
    for layer in document["layers"]:
        if layer["name"] not in changes:
            continue
        data = layer["data"]
        compression = layer.get("compression", "")
        gids = data if isinstance(data, list) else gids_of("base64", compression, data)
        for index, gid in changes[layer["name"]].items():
            gids[index] = gid
        layer["data"] = gids if isinstance(data, list) else text_of("base64", compression, gids)
    json.dump(document, open(path, "w"))


def tiled_export(source, target):
    run("tiled", "--export-map", source, target)
    check(os.path.exists(target), f"Tiled wrote {target}")


def point(world_bytes, width, height, block, x, y):
    return 2352 + (block - 1) * (16 + width * height) + 16 + y * width + x


shutil.rmtree(SCRATCH, ignore_errors=True)
os.makedirs(os.path.join(SCRATCH, "tiled"))
os.makedirs(ENV["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
os.chdir(SCRATCH)
WIDTH, HEIGHT = 20, 12
run(WORLDGEN, str(WIDTH), str(HEIGHT), "3", "world.dat")
original = open("world.dat", "rb").read()

# Our maps, opened and saved again by Tiled, hold the same gids in the
# same encoding.
for form in ["tmx", "tmj"]:
    for encoding in ENCODINGS:
        ours = f"ours-{encoding}.{form}"
        run(KARTGRID, "export", "-f", form, "--encoding", encoding, "-o", ours, "world.dat")
        theirs = os.path.join("tiled", ours)
        tiled_export(ours, theirs)
        mine, tiled = read_map(ours), read_map(theirs)
        check(sorted(mine) == ["block 1", "block 2", "block 3"], f"{ours}: our layers")
        check(mine == tiled, f"{ours}: Tiled saved the same gids in the same encoding")
        for block in (1, 2, 3):
            gids = mine[f"block {block}"][2]
            start = point(original, WIDTH, HEIGHT, block, 0, 0)
            check(gids == [1 + b for b in original[start:start + WIDTH * HEIGHT]],
                  f"{ours}: block {block}'s gids are 1 + its bytes")

# The tileset as Tiled draws it: a 16 x 16 map whose tile at x, y is id
# 16 y + x shows 256 tiles, each its own gray at its corner.
run(WORLDGEN, "16", "16", "1", "ramp.dat")
ramp = bytearray(open("ramp.dat", "rb").read())
ramp[2368:2368 + 256] = bytes(range(256))
open("ramp.dat", "wb").write(ramp)
run(KARTGRID, "export", "-f", "tmx", "--tile-size", "16", "-o", "ramp.tmx", "ramp.dat")
run("tmxrasterizer", "ramp.tmx", "ramp.png")
picture = Image.open("ramp.png").convert("RGBA")
check(picture.size == (256, 256), f"tmxrasterizer drew {picture.size}")
corners = [picture.getpixel((16 * (i % 16), 16 * (i // 16))) for i in range(256)]
check(all(c == (i, i, i, 255) for i, c in enumerate(corners)),
      "tmxrasterizer: each tile's corner is its id's gray, in id order")
check(len({tuple(picture.crop((16 * (i % 16), 16 * (i // 16), 16 * (i % 16) + 16,
                               16 * (i // 16) + 16)).getdata()) for i in range(256)}) == 256,
      "tmxrasterizer: 256 distinct tiles")

# Edited, saved by Tiled in each encoding, imported: exactly those points.
changes = {"block 1": {0: 256}, "block 3": {WIDTH + 3: 1, WIDTH * HEIGHT - 1: 0x42 + 1}}
for form in ["tmx", "tmj"]:
    for encoding in ENCODINGS:
        open("world.dat", "wb").write(original)
        edited = f"edited-{encoding}.{form}"
        run(KARTGRID, "export", "-f", form, "--encoding", encoding, "-o", edited, "world.dat")
        edit_map(edited, changes)
        saved = os.path.join("tiled", edited)
        tiled_export(edited, saved)
        layers = read_map(saved)
        wanted = "csv" if encoding == "csv" else "base64"
        check(all(layer[0] == wanted and layer[1] == encoding[7:] for layer in layers.values()),
              f"{saved}: Tiled kept the encoding {encoding}")
        result = run(KARTGRID, "import", "world.dat", saved, ok=False)
        check(result.returncode == 0, f"{saved}: imported ({result.stderr.strip()})")
        expected = bytearray(original)
        expected[point(original, WIDTH, HEIGHT, 1, 0, 0)] = 255
        expected[point(original, WIDTH, HEIGHT, 3, 3, 1)] = 0
        expected[point(original, WIDTH, HEIGHT, 3, WIDTH - 1, HEIGHT - 1)] = 0x42
        check(open("world.dat", "rb").read() == bytes(expected),
              f"{saved}: exactly the edited points changed")

total = 10 + 3 + 10
print(f"{total - len(failures)} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
