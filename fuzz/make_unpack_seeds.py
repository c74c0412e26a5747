#!/usr/bin/env python3
"""Writes the two crafted seeds of the unpack fuzz target into fuzz/seeds/unpack/: zip archives
with one deflated entry each whose stream zlib refuses, although a more lenient inflater reads it
to exactly the declared size and CRC-32. Both unpacking paths must refuse them alike.

- deflate_repeat_past_lengths.zip: a dynamic block whose last code-length repeat runs two
  lengths past HLIT + HDIST.
- deflate_fixed_symbol_286.zip: a fixed block using the reserved length symbol 286 (read by the
  lenient inflater as a length of 258).

    fuzz/make_unpack_seeds.py [OUT_DIR]
"""
import os
import struct
import sys
import zlib


class Bits:
    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, value, n):  # extra bits and header fields: least significant bit first
        self.value |= value << self.count
        self.count += n

    def code(self, code, n):  # Huffman codes: most significant bit first
        self.put(int(format(code, f"0{n}b")[::-1], 2), n)

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, "little")


def repeat_past_lengths():
    """Literals 'a' and end-of-block with 1-bit codes; two 1-bit distance codes, whose lengths are
    written as a 1 and then "repeat the previous length 3 times": two lengths too many."""
    b = Bits()
    b.put(1, 1)  # final block
    b.put(2, 2)  # dynamic Huffman codes
    b.put(0, 5)  # HLIT: 257 literal/length codes
    b.put(1, 5)  # HDIST: 2 distance codes
    b.put(14, 4)  # HCLEN: 18 code-length code lengths, enough to reach the one for length 1
    order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1]
    lengths = {1: 1, 16: 2, 18: 2}  # codes: 1 -> 0, 16 -> 10, 18 -> 11
    for symbol in order:
        b.put(lengths.get(symbol, 0), 3)
    cl = {1: (0, 1), 16: (2, 2), 18: (3, 2)}
    b.code(*cl[18]); b.put(97 - 11, 7)    # 97 zeros
    b.code(*cl[1])                        # 'a': length 1
    b.code(*cl[18]); b.put(138 - 11, 7)   # 138 zeros
    b.code(*cl[18]); b.put(20 - 11, 7)    # 20 zeros: up to 255
    b.code(*cl[1])                        # end of block: length 1
    b.code(*cl[1])                        # distance 0: length 1
    b.code(*cl[16]); b.put(0, 2)          # repeat 3 times: distance 1, then two past the end
    plain = b"a" * 10
    for _ in plain:
        b.code(0, 1)  # 'a'
    b.code(1, 1)  # end of block
    return b.bytes(), plain


def fixed_symbol_286():
    """A literal 'a', then length symbol 286 at distance 1, then end of block."""
    b = Bits()
    b.put(1, 1)  # final block
    b.put(1, 2)  # fixed Huffman codes
    b.code(0x30 + ord("a"), 8)
    b.code(0xC0 + (286 - 280), 8)
    b.code(0, 5)  # distance 1
    b.code(0, 7)  # end of block
    return b.bytes(), b"a" * 259


def zip_of(name, packed, plain):
    crc = zlib.crc32(plain)
    name = name.encode()
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0x21, crc, len(packed), len(plain), len(name), 0)
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 20, 20, 0, 8, 0, 0x21, crc, len(packed),
                          len(plain), len(name), 0, 0, 0, 0, 0o100644 << 16, 0)
    body = local + name + packed
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central) + len(name), len(body), 0)
    return body + central + name + end


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "seeds", "unpack")
    for name, (packed, plain) in {"deflate_repeat_past_lengths.zip": repeat_past_lengths(),
                                  "deflate_fixed_symbol_286.zip": fixed_symbol_286()}.items():
        try:
            zlib.decompress(packed, -15)
            sys.exit(f"{name}: zlib reads the stream, so it shows nothing")
        except zlib.error:
            pass
        with open(os.path.join(out, name), "wb") as f:
            f.write(zip_of("a.txt", packed, plain))


if __name__ == "__main__":
    main()
