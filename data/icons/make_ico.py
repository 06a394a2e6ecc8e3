#!/usr/bin/env python3
"""Packs the committed PNG icons into qmzplayer.ico for the Windows program's resources.

An .ico may hold PNG images as they are (Windows Vista and later read them), so the sizes are
copied byte for byte. The .ico is committed beside the PNGs, so the build needs no image tool:
run this (render_icons.sh does) after the PNGs change, and commit the result.
"""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent
SIZES = (16, 24, 32, 48, 64, 128, 256)  # those Windows asks an icon for


def main() -> None:
    images = [(HERE / f"hicolor/{s}x{s}/apps/qmzplayer.png").read_bytes() for s in SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, data in zip(SIZES, images):
        side = 0 if size == 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    (HERE / "qmzplayer.ico").write_bytes(header + entries + b"".join(images))


if __name__ == "__main__":
    main()
