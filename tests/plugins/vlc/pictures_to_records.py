#!/usr/bin/env python3
"""Names the record each picture VLC showed holds, by its pixels.

    pictures_to_records.py FRAMES WIDTH HEIGHT PICTURE...

FRAMES is what the module handed VLC, written as it came by VLC's `es` stream output (`raw`
mux): one RV32 picture after another, each pixel's bytes blue, green, red and one unused. For
each PICTURE (any file ImageMagick reads, such as the scene filter's PNGs) prints, one a line,
the number of the frame in FRAMES with exactly its pixels, or "-" when there is none.
"""
import subprocess
import sys


def rgb_of_rv32(frame):
    out = bytearray(len(frame) // 4 * 3)
    out[0::3] = frame[2::4]
    out[1::3] = frame[1::4]
    out[2::3] = frame[0::4]
    return bytes(out)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    frames_path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    frame_bytes = width * height * 4
    with open(frames_path, "rb") as f:
        data = f.read()
    frames = [rgb_of_rv32(data[i:i + frame_bytes]) for i in range(0, len(data), frame_bytes)]
    for picture in sys.argv[4:]:
        shown = subprocess.run(["convert", picture, "-depth", "8", "rgb:-"], check=True,
                               stdout=subprocess.PIPE).stdout
        print(next((str(n) for n, frame in enumerate(frames) if frame == shown), "-"))


if __name__ == "__main__":
    main()
