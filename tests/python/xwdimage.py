"""Reads the X window dumps that `xwd` writes (TrueColor, 24 or 32 bits per
pixel) into rows of (r, g, b) and writes them as PNG, without ImageMagick."""
import struct
import zlib

_HEADER_FIELDS = 25


class Image:
    def __init__(self, width, height, rows):
        self.width = width
        self.height = height
        self.rows = rows  # rows[y] is a bytes object r, g, b, r, g, b, ...

    def pixel(self, x, y):
        row = self.rows[y]
        return tuple(row[3 * x:3 * x + 3])

    def region(self, x0, y0, x1, y1):
        """Every pixel of the rectangle [x0, x1) x [y0, y1)."""
        for y in range(y0, y1):
            row = self.rows[y]
            for x in range(x0, x1):
                yield tuple(row[3 * x:3 * x + 3])

    def save_png(self, path):
        raw = b"".join(b"\x00" + row for row in self.rows)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            out.write(chunk(b"IEND", b""))


def _shift(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift


def read_xwd(data):
    header = struct.unpack(">%dI" % _HEADER_FIELDS, data[:4 * _HEADER_FIELDS])
    (header_size, version, _format, _depth, width, height, _xoffset, byte_order, _unit, _bit_order, _pad,
     bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask, blue_mask, _bits_rgb, _entries, ncolors,
     *_rest) = header
    if version != 7 or bits_per_pixel not in (24, 32):
        raise ValueError("unsupported xwd dump: version %d, %d bits per pixel" % (version, bits_per_pixel))
    offset = header_size + 12 * ncolors
    if len(data) < offset + bytes_per_line * height:
        raise ValueError("xwd dump is truncated")
    step = bits_per_pixel // 8
    endian = "little" if byte_order == 0 else "big"
    masks = [(m, _shift(m)) for m in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line:offset + y * bytes_per_line + width * step]
        row = bytearray(3 * width)
        for x in range(width):
            value = int.from_bytes(line[x * step:(x + 1) * step], endian)
            for c, (mask, shift) in enumerate(masks):
                row[3 * x + c] = (value & mask) >> shift
        rows.append(bytes(row))
    return Image(width, height, rows)
