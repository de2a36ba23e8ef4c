#!/usr/bin/python3
"""Writes the bitmap fixtures of the image readers' tests: one 13 x 7 picture (an odd width, so
rows carry padding) saved by ImageMagick in every kind of .bmp a user may drop in a data folder,
and beside each readable one the picture ImageMagick itself decodes from it (NAME.ppm), which the
tests compare with what our readers show.

Kinds ImageMagick does not write are derived from its files byte by byte, as other tools write
them: a 108-byte (fourth version) header, 16-bit masks behind a 40-byte header, top-down rows and
4-bit run-length codes.

Run from this folder with Debian's python3-pil and imagemagick: /usr/bin/python3 make_fixtures.py
"""
import struct
import subprocess

from PIL import Image

W, H = 13, 7


def source():
    im = Image.new('RGB', (W, H))
    for y in range(H):
        for x in range(W):
            im.putpixel((x, y), ((x * 19) % 256, (y * 37) % 256, ((x + y) * 23) % 256))
    im.save('source.png')


def magick(name, *args):
    subprocess.run(['convert', 'source.png', *args, name], check=True)


def header(data):
    return list(struct.unpack('<IiiHHIIiiII', data[14:54]))


def with_header(data, size, fields):
    """The file with its info header's first 40 bytes replaced and its size set to size bytes
    (longer headers keep their tail cut to fit), offsets moved to match."""
    old = struct.unpack('<I', data[14:18])[0]
    tail = data[54:14 + old][:size - 40]
    rest = data[14 + old:]
    fields[0] = size
    info = struct.pack('<IiiHHIIiiII', *fields) + tail
    off = struct.unpack('<I', data[10:14])[0] - old + size
    body = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(rest), 0, 0, off)
    return body + info + rest


def derived():
    v5 = open('rgb24_v5.bmp', 'rb').read()
    open('rgb24_v4.bmp', 'wb').write(with_header(v5, 108, header(v5)))

    # 16-bit masks behind a 40-byte header: the masks of the fifth version's header moved out.
    b565 = open('rgb565_v5.bmp', 'rb').read()
    masks = b565[54:66]
    f = header(b565)
    plain = with_header(b565, 40, f)
    off = struct.unpack('<I', plain[10:14])[0]
    moved = plain[:54] + masks + plain[54:]
    moved = moved[:2] + struct.pack('<I', len(moved)) + moved[6:10] + struct.pack('<I', off + 12) + moved[14:]
    open('rgb565_bitfields40.bmp', 'wb').write(moved)

    # Top-down rows: the height negative, the rows in the other order.
    b24 = bytearray(open('rgb24.bmp', 'rb').read())
    stride = (W * 3 + 3) // 4 * 4
    rows = [b24[54 + i * stride:54 + (i + 1) * stride] for i in range(H)]
    b24[22:26] = struct.pack('<i', -H)
    b24[54:] = b''.join(reversed(rows))
    open('rgb24_topdown.bmp', 'wb').write(bytes(b24))

    # 4-bit run-length codes: the 4-bit file's rows as runs of two alternating indices.
    b4 = open('pal4.bmp', 'rb').read()
    f = header(b4)
    off = struct.unpack('<I', b4[10:14])[0]
    codes = b''
    for y in range(H):
        codes += bytes([W, 0x12, 0, 0])  # thirteen pixels of 1, 2, 1, ... then end of line
    codes += bytes([0, 1])  # end of bitmap
    f[5] = 2  # BI_RLE4
    f[6] = len(codes)
    data = b4[:off] + codes
    data = data[:2] + struct.pack('<I', len(data)) + data[6:]
    open('rle4.bmp', 'wb').write(data[:14] + struct.pack('<IiiHHIIiiII', *f) + data[54:])


def decoded(names):
    for n in names:
        subprocess.run(['convert', n + '.bmp', '-depth', '8', n + '.ppm'], check=True)


if __name__ == '__main__':
    source()
    magick('BMP3:pal1.bmp', '-type', 'bilevel')
    magick('BMP3:pal4.bmp', '-colors', '14', '-type', 'Palette', '-compress', 'None')
    magick('BMP3:pal8.bmp', '-colors', '60', '-type', 'Palette', '-compress', 'None')
    magick('BMP3:rle8.bmp', '-colors', '60', '-type', 'Palette', '-compress', 'RLE')
    magick('BMP3:rgb24.bmp', '-type', 'TrueColor')
    magick('BMP:rgb24_v5.bmp', '-type', 'TrueColor')
    magick('BMP:rgb565_v5.bmp', '-define', 'bmp:subtype=RGB565')
    magick('BMP:argb32_v5.bmp', '-alpha', 'on', '-channel', 'A', '-evaluate', 'set', '60%',
           '+channel')
    derived()
    decoded(['pal1', 'pal4', 'pal8', 'rgb24', 'rgb24_v4', 'rgb24_v5', 'rgb565_v5',
             'rgb565_bitfields40', 'argb32_v5'])
