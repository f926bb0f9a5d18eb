#!/usr/bin/env python3
"""The signature checker must refuse a module with one byte changed: at the start, in the middle
and at the end of each slice's signed code, in its load commands, and inside its code directory
(the ad-hoc flag, the identifier, a page hash). The untouched module must pass.

  check_signature_tamper.py --identifier ID FILE
"""
import argparse
import struct
import sys

import check_macho_signature as sig


def verify(data, identifier):
    """None if every slice verifies, else the first fault."""
    try:
        for name, offset, size, cputype in sig.slices_of(data):
            sig.check_slice(name, data[offset:offset + size], cputype, identifier)
    except (sig.Fault, struct.error, ValueError) as e:
        return str(e)
    return None


def signature_of(image):
    ncmds = struct.unpack_from("<I", image, 16)[0]
    at = 32
    for _ in range(ncmds):
        cmd, cmdsize = struct.unpack_from("<II", image, at)
        if cmd == sig.LC_CODE_SIGNATURE:
            return struct.unpack_from("<II", image, at + 8)
        at += cmdsize
    raise sig.Fault("no signature")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--identifier", required=True)
    parser.add_argument("file")
    args = parser.parse_args()
    with open(args.file, "rb") as f:
        data = f.read()
    fault = verify(data, args.identifier)
    if fault:
        print(f"FAIL: the untouched module does not verify: {fault}")
        return 1
    places = []
    for name, offset, size, _ in sig.slices_of(data):
        dataoff, _ = signature_of(data[offset:offset + size])
        signature = offset + dataoff
        # The super blob's first index entry is the code directory; its last code hash.
        cd = signature + sig.u32be(data, signature + 16)
        hash_offset, n_code = sig.u32be(data, cd + 16), sig.u32be(data, cd + 28)
        hash_size = data[cd + 36]
        # (what, byte, bits flipped)
        places += [(f"{name} file type", offset + 12, 0x01),
                   (f"{name} load commands", offset + 40, 0x01),
                   (f"{name} code, middle", offset + dataoff // 2, 0x01),
                   (f"{name} last signed byte", signature - 1, 0x01),
                   (f"{name} code directory's ad-hoc flag", cd + 12 + 3, sig.CS_ADHOC),
                   (f"{name} identifier", cd + sig.u32be(data, cd + 20), 0x01),
                   (f"{name} last page hash", cd + hash_offset + (n_code - 1) * hash_size, 0x01)]
    missed = []
    for what, at, bits in places:
        changed = bytearray(data)
        changed[at] ^= bits
        fault = verify(bytes(changed), args.identifier)
        if fault:
            print(f"{what} (byte {at}) changed: refused: {fault}")
        else:
            missed.append(f"{what} (byte {at})")
    for what in missed:
        print(f"FAIL: one changed byte went unnoticed: {what}")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
