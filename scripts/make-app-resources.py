#!/usr/bin/env python3
"""Writes resources/TavloUploader.rsrc: the application's own resource fork, a plain file in the
classic resource-fork format, holding 'vers' 1 (the program's version) and 'vers' 3 (the version of
the product it belongs to, which new files receive as their 'vers' 2).

Written here, apart from the C++ codec, so that the shipped bytes come from a second writer of the
format; tests/platform/resourceManager_test.cpp reads them with the codec.
    python3 scripts/make-app-resources.py [OUTPUT]
"""
import struct
import sys

MAJOR, MINOR, BUG = 0, 1, 0
STAGE_RELEASE = 0x80     # development 0x20, alpha 0x40, beta 0x60, release 0x80
REGION_US = 0            # verUS
SHORT_VERSION = "0.1"
PRODUCT = "Tavlo Uploader"


def bcd(n):
    return ((n // 10) << 4) | (n % 10)


def pascal(text):
    raw = text.encode("mac_roman")
    assert len(raw) <= 255
    return bytes([len(raw)]) + raw


def vers(long_version):
    # major (BCD), minor and bug-fix (a BCD digit each), stage, prerelease, region, two strings
    return (struct.pack(">BBBBH", bcd(MAJOR), (MINOR << 4) | BUG, STAGE_RELEASE, 0, REGION_US)
            + pascal(SHORT_VERSION) + pascal(long_version))


def resource_fork(resources):
    """resources: list of (type, id, data) of one type, without names."""
    data = b""
    refs = b""
    for _type, res_id, payload in resources:
        refs += struct.pack(">hHB", res_id, 0xFFFF, 0) + len(data).to_bytes(3, "big") + b"\0" * 4
        data += struct.pack(">I", len(payload)) + payload
    types = sorted({r[0] for r in resources})
    assert len(types) == 1
    type_list = struct.pack(">H", len(types) - 1)
    type_list += types[0] + struct.pack(">HH", len(resources) - 1, 2 + 8 * len(types))
    map_fixed_size = 28
    name_list_offset = map_fixed_size + len(type_list) + len(refs)
    map_length = name_list_offset  # no names
    header = struct.pack(">IIII", 256, 256 + len(data), len(data), map_length)
    resource_map = (header + b"\0" * 4 + b"\0" * 2 + struct.pack(">HHH", 0, map_fixed_size,
                    name_list_offset) + type_list + refs)
    assert len(resource_map) == map_length
    return header + b"\0" * (256 - len(header)) + data + resource_map


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/TavloUploader.rsrc"
    fork = resource_fork([
        (b"vers", 1, vers(SHORT_VERSION + ", " + PRODUCT)),
        (b"vers", 3, vers(PRODUCT + " " + SHORT_VERSION)),
    ])
    with open(out, "wb") as f:
        f.write(fork)


if __name__ == "__main__":
    main()
