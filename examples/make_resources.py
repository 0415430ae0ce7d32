#!/usr/bin/env python3
"""Writes the example's tiny resources: a 2x2 PNG title picture, a PNG cover of
120x120 pixels (the least cover art may have, square, in 189 bytes), a short
AIFF sound, two text files and a Z-code story that prints one line. The files
are checked in; run this again only to change them."""
import os
import struct
import zlib

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "resources")


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def png(width, height, rgb):
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


def cover(size, length):
    """A lighthouse at night in four colours, two bits a pixel: rows that
    repeat compress to almost nothing. A text chunk fills the file to length
    bytes, so that the example's offsets, which the README, the manual pages
    and blorbinfo --help quote, stay as they are."""
    sky, sea, tower, lamp = (30, 50, 110), (20, 30, 60), (235, 235, 225), (250, 210, 60)

    def colour(x, y):
        if y >= size * 5 // 6:
            return 1
        if abs(x - size // 2) < 8 and size // 5 <= y < size * 3 // 10:
            return 3
        if abs(x - size // 2) < 6 and y >= size * 3 // 10:
            return 2
        return 0
    rows = b""
    for y in range(size):
        pixels = [colour(x, y) for x in range(size)]
        rows += b"\x00" + bytes(pixels[i] << 6 | pixels[i + 1] << 4 | pixels[i + 2] << 2 | pixels[i + 3]
                                for i in range(0, size, 4))
    header = struct.pack(">IIBBBBB", size, size, 2, 3, 0, 0, 0)   # 2-bit palette, no transparency
    picture = (png_chunk(b"IHDR", header) + png_chunk(b"PLTE", bytes(sky + sea + tower + lamp))
               + png_chunk(b"IDAT", zlib.compress(rows, 9)))
    fill = length - 8 - len(picture) - 12 - 12 - len(b"Title\x00")
    text = b"Title\x00" + b"The lighthouse of the example, at night"[:fill].ljust(fill, b".")
    return b"\x89PNG\r\n\x1a\n" + picture + png_chunk(b"tEXt", text) + png_chunk(b"IEND", b"")


def aiff(samples):
    # 8-bit mono at 8000 Hz; the sample rate is an 80-bit extended float.
    rate = b"\x40\x0b\xfa\x00\x00\x00\x00\x00\x00\x00"
    comm = struct.pack(">hIh", 1, len(samples), 8) + rate
    ssnd = struct.pack(">II", 0, 0) + bytes(samples)
    chunks = (b"COMM" + struct.pack(">I", len(comm)) + comm
              + b"SSND" + struct.pack(">I", len(ssnd)) + ssnd)
    if len(ssnd) % 2:
        chunks += b"\x00"
    return b"FORM" + struct.pack(">I", 4 + len(chunks)) + b"AIFF" + chunks


def zstring(text):
    """Z-machine text: lower case directly, upper case and punctuation after a
    shift, anything else as a ten-bit escape."""
    punctuation = "\n0123456789.,!?_#'\"/\\-:()"
    zchars = []
    for ch in text:
        if ch == " ":
            zchars.append(0)
        elif "a" <= ch <= "z":
            zchars.append(6 + ord(ch) - ord("a"))
        elif "A" <= ch <= "Z":
            zchars += [4, 6 + ord(ch) - ord("A")]
        elif ch in punctuation:
            zchars += [5, 7 + punctuation.index(ch)]
        else:
            zchars += [5, 6, ord(ch) >> 5, ord(ch) & 31]
    zchars += [5] * (-len(zchars) % 3)
    words = [(zchars[i] << 10) | (zchars[i + 1] << 5) | zchars[i + 2] for i in range(0, len(zchars), 3)]
    words[-1] |= 0x8000
    return b"".join(struct.pack(">H", w) for w in words)


def zcode_story(message):
    """A version 5 story file that prints one line and quits: just enough
    header, tables and code for an interpreter to load and run it."""
    abbreviations = 0x40              # 96 entries, never used
    objects = abbreviations + 96 * 2  # 63 property defaults and no objects
    globals_ = objects + 63 * 2       # 240 globals
    dictionary = globals_ + 240 * 2   # no separators, 7-byte entries, none
    static = dictionary
    code = dictionary + 4
    body = b"\xb2" + zstring(message) + b"\xbb\xba"   # print, new_line, quit
    story = bytearray(code) + body
    story[dictionary:code] = bytes([0, 7, 0, 0])
    story += bytes(-len(story) % 4)   # the length field counts 4-byte units
    header = struct.pack(">BBHHHHHHHH6sHHH", 5, 0, 1, code, code, dictionary, objects,
                         globals_, static, 0, b"261208", abbreviations, len(story) // 4, 0)
    story[:len(header)] = header
    checksum = sum(story[0x40:]) & 0xFFFF
    story[0x1C:0x1E] = struct.pack(">H", checksum)
    return bytes(story)


def write(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


os.makedirs(here, exist_ok=True)
write("title.png", png(2, 2, (200, 40, 40)))
write("cover.png", cover(120, 189))
write("chime.aiff", aiff([(i * 37) % 256 for i in range(101)]))
write("notes.txt", b"Walkthrough: go north, then open the box.\n")
write("credits.txt", b"Made with blorbpack.\n")
write("story.z5", zcode_story("This story file was packed by blorbpack."))
