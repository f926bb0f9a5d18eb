#!/usr/bin/env python3
"""Verifies the code signatures of a Mach-O file, thin or universal, without any Apple tool.

For every slice: the LC_CODE_SIGNATURE load command points at an embedded signature (a super
blob) at the end of the slice's __LINKEDIT; its code directory covers the slice from its first
byte up to the signature, and each page hash it lists equals the hash of that page of the file.
The code directory must name the expected identifier and carry the ad-hoc flag, and the
signature must hold no CMS signature with content (ad-hoc means: no certificate). Hashes of
special slots that are present are checked against the blobs they stand for.

  check_macho_signature.py --identifier ID [--arch NAME]... FILE

--arch names a slice that must be present (x86_64, arm64). Exit status 0 when every slice
verifies, 1 with a message per fault otherwise.
"""
import argparse
import hashlib
import struct
import sys

FAT_MAGIC = 0xCAFEBABE
FAT_MAGIC_64 = 0xCAFEBABF
MH_MAGIC_64 = 0xFEEDFACF
LC_SEGMENT_64 = 0x19
LC_CODE_SIGNATURE = 0x1D

CPU_TYPES = {0x01000007: "x86_64", 0x0100000C: "arm64"}

CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CSMAGIC_BLOBWRAPPER = 0xFADE0B01
CSSLOT_CODEDIRECTORY = 0
CSSLOT_SIGNATURESLOT = 0x10000
CS_ADHOC = 0x2
HASHES = {1: ("sha1", 20), 2: ("sha256", 32), 3: ("sha256", 20), 4: ("sha384", 48)}


class Fault(Exception):
    pass


def u32be(data, offset):
    if offset < 0 or offset + 4 > len(data):
        raise Fault(f"read past the end at {offset}")
    return struct.unpack_from(">I", data, offset)[0]


def slices_of(data):
    """(architecture name, offset, size) of every slice."""
    magic = u32be(data, 0)
    if magic in (FAT_MAGIC, FAT_MAGIC_64):
        count = u32be(data, 4)
        entry = 20 if magic == FAT_MAGIC else 32
        out = []
        for i in range(count):
            at = 8 + i * entry
            if magic == FAT_MAGIC:
                cputype, _, offset, size, _ = struct.unpack_from(">iiIII", data, at)
            else:
                cputype, _, offset, size, _, _ = struct.unpack_from(">iiQQII", data, at)
            cputype &= 0xFFFFFFFF
            if offset + size > len(data):
                raise Fault(f"slice {i} runs past the end of the file")
            out.append((CPU_TYPES.get(cputype, hex(cputype)), offset, size, cputype))
        return out
    if struct.unpack_from("<I", data, 0)[0] == MH_MAGIC_64:
        cputype = struct.unpack_from("<I", data, 4)[0]
        return [(CPU_TYPES.get(cputype, hex(cputype)), 0, len(data), cputype)]
    raise Fault("neither a universal nor a 64-bit Mach-O file")


def check_slice(name, image, cputype, identifier):
    magic, header_cpu, _, _, ncmds, sizeofcmds = struct.unpack_from("<IIIIII", image, 0)
    if magic != MH_MAGIC_64:
        raise Fault("not a 64-bit Mach-O image")
    if header_cpu != cputype:
        raise Fault(f"header CPU {header_cpu:#x} differs from the universal header's")
    at = 32
    signature = None
    linkedit_end = None
    for _ in range(ncmds):
        cmd, cmdsize = struct.unpack_from("<II", image, at)
        if cmdsize < 8 or at + cmdsize > 32 + sizeofcmds:
            raise Fault("malformed load commands")
        if cmd == LC_CODE_SIGNATURE:
            signature = struct.unpack_from("<II", image, at + 8)
        elif cmd == LC_SEGMENT_64:
            segname = image[at + 8:at + 24].rstrip(b"\0")
            fileoff, filesize = struct.unpack_from("<QQ", image, at + 40)
            if segname == b"__LINKEDIT":
                linkedit_end = fileoff + filesize
        at += cmdsize
    if signature is None:
        raise Fault("no LC_CODE_SIGNATURE: unsigned")
    dataoff, datasize = signature
    if dataoff + datasize > len(image):
        raise Fault("the signature runs past the end of the slice")
    if linkedit_end is not None and dataoff + datasize > linkedit_end:
        raise Fault("the signature lies outside __LINKEDIT")
    blob = image[dataoff:dataoff + datasize]
    if u32be(blob, 0) != CSMAGIC_EMBEDDED_SIGNATURE:
        raise Fault("the signature is not an embedded signature super blob")
    length, count = u32be(blob, 4), u32be(blob, 8)
    if length > len(blob):
        raise Fault("the super blob is longer than its load command says")
    index = {}
    for i in range(count):
        slot, offset = u32be(blob, 12 + 8 * i), u32be(blob, 16 + 8 * i)
        if offset + 8 > length:
            raise Fault(f"blob of slot {slot:#x} lies outside the super blob")
        index[slot] = blob[offset:offset + u32be(blob, offset + 4)]
    cd = index.get(CSSLOT_CODEDIRECTORY)
    if cd is None or u32be(cd, 0) != CSMAGIC_CODEDIRECTORY:
        raise Fault("no code directory")
    (version, flags, hash_offset, ident_offset, n_special, n_code, code_limit, hash_size,
     hash_type, _, page_shift) = struct.unpack_from(">IIIIIIIBBBB", cd, 8)
    if hash_type not in HASHES or HASHES[hash_type][1] != hash_size:
        raise Fault(f"unknown hash type {hash_type} of size {hash_size}")
    algorithm = HASHES[hash_type][0]

    def digest(data):
        return hashlib.new(algorithm, data).digest()[:hash_size]

    end = cd.index(b"\0", ident_offset)
    ident = cd[ident_offset:end].decode("utf-8", "replace")
    if ident != identifier:
        raise Fault(f"identifier '{ident}', expected '{identifier}'")
    if not flags & CS_ADHOC:
        raise Fault(f"not ad-hoc (flags {flags:#x})")
    cms = index.get(CSSLOT_SIGNATURESLOT)
    if cms is not None and (u32be(cms, 0) != CSMAGIC_BLOBWRAPPER or len(cms) > 8):
        raise Fault("carries a CMS signature: not ad-hoc")
    if code_limit != dataoff:
        raise Fault(f"the code directory covers {code_limit} bytes, the signature starts at {dataoff}")
    page = 1 << page_shift if page_shift else code_limit
    if n_code != (code_limit + page - 1) // page:
        raise Fault(f"{n_code} page hashes for {code_limit} bytes in pages of {page}")
    bad = []
    for i in range(n_code):
        listed = cd[hash_offset + i * hash_size:hash_offset + (i + 1) * hash_size]
        if listed != digest(image[i * page:min((i + 1) * page, code_limit)]):
            bad.append(i)
    if bad:
        raise Fault(f"page hashes differ from the file's pages {bad[:8]} (of {n_code})")
    # Special slots sit before the code hashes, slot k at hash_offset - k * hash_size; the ones
    # whose blob lives in this super blob can be checked here (requirements, entitlements).
    for slot in range(1, n_special + 1):
        listed = cd[hash_offset - slot * hash_size:hash_offset - (slot - 1) * hash_size]
        if listed == bytes(hash_size) or slot not in index:
            continue
        if listed != digest(index[slot]):
            raise Fault(f"special slot {slot} does not match its blob")
    return f"{name}: {n_code} pages of {page} bytes verified ({algorithm}), identifier {ident}, " \
           f"ad-hoc (flags {flags:#x}), code directory version {version:#x}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--arch", action="append", default=[])
    parser.add_argument("file")
    args = parser.parse_args()
    with open(args.file, "rb") as f:
        data = f.read()
    faults = []
    try:
        slices = slices_of(data)
    except (Fault, struct.error) as e:
        print(f"FAIL: {args.file}: {e}")
        return 1
    names = [s[0] for s in slices]
    for arch in args.arch:
        if arch not in names:
            faults.append(f"no {arch} slice (slices: {' '.join(names)})")
    for name, offset, size, cputype in slices:
        try:
            print(check_slice(name, data[offset:offset + size], cputype, args.identifier))
        except (Fault, struct.error, ValueError) as e:
            faults.append(f"{name}: {e}")
    for fault in faults:
        print(f"FAIL: {args.file}: {fault}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
