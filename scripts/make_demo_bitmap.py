#!/usr/bin/env python3
"""Writes examples/demo_logo.bmp: the 32 x 16 one-bit logo the demo run list sends.

Lit pixels use palette entry 0, as the display's bitmap marker expects.
"""
import pathlib
import struct

ROWS = [
    "################################",
    "#..............................#",
    "#..##...##....######...........#",
    "#..##..##....##....##..........#",
    "#..##.##...........##...##.##..#",
    "#..####..........###....##.##..#",
    "#..###..........###.....##.##..#",
    "#..####...........##....##.##..#",
    "#..##.##...........##...##.##..#",
    "#..##..##....##....##...##.##..#",
    "#..##...##....######.....###...#",
    "#..............................#",
    "#..####.####.####.####.####....#",
    "#..............................#",
    "#..............................#",
    "################################",
]


def main():
    width, height = len(ROWS[0]), len(ROWS)
    stride = ((width + 7) // 8 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(ROWS):  # bottom-up
        bits = bytearray(stride)
        for x in range(stride * 8):
            lit = x < width and row[x] == "#"
            if not lit:  # bit 1 = palette entry 1 = dark
                bits[x // 8] |= 0x80 >> (x % 8)
        pixels += bits
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 2835, 2835, 2, 2)
    header = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset)
    out = pathlib.Path(__file__).resolve().parent.parent / "examples" / "demo_logo.bmp"
    out.write_bytes(header + info + palette + pixels)
    print(f"wrote {out} ({width} x {height})")


if __name__ == "__main__":
    main()
