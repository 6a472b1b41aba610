#!/usr/bin/env python3
"""Writes the transmit and receive indicator pictures into src/ui/common/images/:
tx_on, tx_off, tx_dis, rx_on, rx_off and rx_dis (PNG, 30 x 14, transparent),
the letters TX or RX beside a round lamp. Run it again after changing a colour.
"""
import pathlib
import struct
import zlib

WIDTH, HEIGHT = 30, 14

GLYPHS = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
}

# (lamp centre colour, lamp rim colour, letter colour) per state
STATES = {
    ("tx", "on"): ((120, 255, 120), (0, 150, 0), (0, 0, 0)),
    ("tx", "off"): ((40, 110, 40), (10, 60, 10), (0, 0, 0)),
    ("tx", "dis"): ((200, 200, 200), (150, 150, 150), (140, 140, 140)),
    ("rx", "on"): ((255, 210, 90), (210, 110, 0), (0, 0, 0)),
    ("rx", "off"): ((120, 80, 20), (70, 45, 10), (0, 0, 0)),
    ("rx", "dis"): ((200, 200, 200), (150, 150, 150), (140, 140, 140)),
}


def lamp(pixels, centre, rim):
    cx, cy, r = 22.5, 7.0, 6.0
    samples = 4
    for y in range(HEIGHT):
        for x in range(16, WIDTH):
            inside = 0
            dist_sum = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    px = x + (sx + 0.5) / samples
                    py = y + (sy + 0.5) / samples
                    d = ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5
                    if d <= r:
                        inside += 1
                        dist_sum += d
            if not inside:
                continue
            t = min(1.0, (dist_sum / inside) / r) ** 1.5
            colour = tuple(round(c + (e - c) * t) for c, e in zip(centre, rim))
            pixels[y][x] = colour + (round(255 * inside / samples ** 2),)


def letters(pixels, text, colour):
    x0 = 1
    for ch in text:
        for gy, row in enumerate(GLYPHS[ch]):
            for gx, cell in enumerate(row):
                if cell == "#":
                    pixels[3 + gy][x0 + gx] = colour + (255,)
        x0 += 7


def png(pixels):
    raw = b"".join(b"\x00" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = pathlib.Path(__file__).resolve().parent.parent / "src" / "ui" / "common" / "images"
    out.mkdir(parents=True, exist_ok=True)
    for (kind, state), (centre, rim, text) in STATES.items():
        pixels = [[(0, 0, 0, 0)] * WIDTH for _ in range(HEIGHT)]
        letters(pixels, kind.upper(), text)
        lamp(pixels, centre, rim)
        (out / f"{kind}_{state}.png").write_bytes(png(pixels))


if __name__ == "__main__":
    main()
