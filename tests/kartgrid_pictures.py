#!/usr/bin/python3
"""Pictures made and judged by Pillow, a decoder of another project, for the
kartgrid tests: the forms an editor saves a picture in, one pixel painted,
and the pixels of a picture compared with the bytes they must show.

  kartgrid_pictures.py form FORM SOURCE TARGET
  kartgrid_pictures.py paint SOURCE TARGET X Y R G B A
  kartgrid_pictures.py judge PICTURE RAW WIDTH HEIGHT
  kartgrid_pictures.py header PICTURE     (bit depth, colour type, interlace)

A picture made from SOURCE keeps its kartgrid record. `judge` prints "same"
or the first pixel that differs, and the picture's mode."""

import random
import struct
import subprocess
import sys

from PIL import Image, PngImagePlugin


def record_of(image):
    # Text after the image data is there only once the pixels are read.
    image.load()
    info = PngImagePlugin.PngInfo()
    if "kartgrid" in image.info:
        info.add_text("kartgrid", image.info["kartgrid"])
    return info


def gray_values(image):
    """The 8-bit value of each pixel of a gray or indexed picture."""
    if image.mode == "P":
        palette = image.getpalette()
        return [palette[3 * i] for i in image.getdata()]
    return list(image.convert("L").getdata())


def form(name, source, target):
    image = Image.open(source)
    values = gray_values(image)
    gray = Image.new("L", image.size)
    gray.putdata(values)
    info = record_of(image)
    if name == "gray1":
        gray.convert("1").save(target, pnginfo=info)
    elif name in ("gray2", "gray4", "gray16", "interlaced"):
        # ImageMagick for the depths and the interlacing Pillow does not write.
        options = {
            "gray2": ["-type", "Grayscale", "-depth", "2"],
            "gray4": ["-type", "Grayscale", "-depth", "4"],
            "gray16": ["-define", "png:bit-depth=16", "-define", "png:color-type=0"],
            "interlaced": ["-interlace", "PNG", "-define", "png:color-type=0"],
        }[name]
        subprocess.run(["convert", source] + options + [target], check=True)
    elif name == "rgb":
        gray.convert("RGB").save(target, pnginfo=info)
    elif name == "rgba":
        gray.convert("RGBA").save(target, pnginfo=info)
    elif name == "palette":
        # The grays in a shuffled order, as an editor may sort its palette.
        used = sorted(set(values))
        order = used[:]
        random.Random(7).shuffle(order)
        index = {value: i for i, value in enumerate(order)}
        indexed = Image.new("P", image.size)
        indexed.putpalette([c for value in order for c in (value, value, value)])
        indexed.putdata([index[v] for v in values])
        indexed.save(target, pnginfo=info)
    else:
        sys.exit("no such form: " + name)


def paint(source, target, x, y, r, g, b, a):
    image = Image.open(source)
    info = record_of(image)
    interlaced = image.info.get("interlace", 0)
    if image.mode == "P" and a == 255:
        # An indexed picture: the palette entry of that colour.
        palette = image.getpalette()
        entries = [tuple(palette[i:i + 3]) for i in range(0, len(palette), 3)]
        image.putpixel((x, y), entries.index((r, g, b)))
    elif a == 255 and r == g == b and image.mode == "L":
        image.putpixel((x, y), r)
    else:
        image = image.convert("RGBA")
        image.putpixel((x, y), (r, g, b, a))
        if a == 255:
            image = image.convert("RGB")
    image.save(target, pnginfo=info)
    if interlaced:
        # Pillow writes no interlacing: ImageMagick puts it back.
        subprocess.run(["convert", target, "-interlace", "PNG", target], check=True)


def judge(picture, raw, width, height):
    image = Image.open(picture)
    image.load()
    if image.size != (width, height):
        print("size", image.size)
        return
    expected = open(raw, "rb").read()
    got = list(image.getdata()) if image.mode in ("L", "P") else gray_values(image)
    for i, (a, b) in enumerate(zip(got, expected)):
        if a != b:
            print("differs at x %d, y %d: %d, not %d" % (i % width, i // width, a, b))
            return
    print("same", image.mode)


def header(picture):
    data = open(picture, "rb").read()
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    print(depth, colour, interlace)


def main(args):
    if args[0] == "form":
        form(args[1], args[2], args[3])
    elif args[0] == "paint":
        paint(args[1], args[2], *map(int, args[3:9]))
    elif args[0] == "judge":
        judge(args[1], args[2], int(args[3]), int(args[4]))
    elif args[0] == "header":
        header(args[1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
