#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (corpus/<target>/seed-*), small inputs that start
each target on the host conversations that matter: a normal session, each misbehaviour once.
The byte layouts are those described at the top of each fuzz_<target>.cpp. Run it again after
changing a layout; the seeds are committed."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Parameter selector bytes of readParamId: 0-4 pick the five parameters in table order.
FF_DELAY, FB_DELAY, BLEND, FF_COEFF, FB_COEFF = range(5)
UNKNOWN_ID = 200  # identifier 0


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(bytes(data))


def f32(*values):
    return b"".join(struct.pack("<f", v) for v in values)


def f64(v):
    return struct.pack("<d", v)


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def u64(v):
    return struct.pack("<Q", v)


def utf16(text):
    return text.encode("utf-16-le")


# ---------------------------------------------------------------------------------------------
# state: mode, flags, seekMask, chunk, delta, tellValue(i32), readResult, seekFailResult,
# tellFailResult, position, [prior 20 bytes], length, content
def state(mode, flags=0, seek_mask=0, chunk=0, delta=0, tell=0, position=0, prior=None,
          content=b"", null_stream=False):
    out = bytes([mode, flags, seek_mask, chunk, delta & 0xFF]) + struct.pack("<i", tell)
    out += bytes([0, 1, 1, position])
    if prior is not None:
        out += prior
    out += bytes([255 if null_stream else len(content)]) + content
    return out


GOOD = f32(250.0, 2000.0, 0.5, -3.0, 0.25)
write("state", "good-both", state(2, content=GOOD))
write("state", "good-active-prior", state(2, flags=0xC0, prior=f32(1, 2, 0.3, 0.4, 0.5),
                                            content=GOOD))
write("state", "nan-last", state(2, content=f32(1, 2, 0.5, 0.5, float("nan"))))
write("state", "infinities", state(0, content=f32(float("inf"), 0, 1, 0, float("-inf"))))
write("state", "short-19", state(2, content=GOOD[:19]))
write("state", "long-21", state(2, content=GOOD + b"\0"))
write("state", "empty", state(1, content=b""))
write("state", "pieces-10", state(2, flags=0x08, chunk=10, content=GOOD))
write("state", "first-read-short", state(0, flags=0x10, content=GOOD))
write("state", "count-lies", state(1, flags=0x20, delta=1, content=GOOD))
write("state", "tell-fails", state(2, flags=0x02, content=GOOD))
write("state", "tell-says-20", state(2, flags=0x04, tell=20, content=GOOD[:12]))
write("state", "tell-negative", state(2, flags=0x04, tell=-1, content=GOOD))
write("state", "seek-end-fails", state(0, seek_mask=1, content=GOOD))
write("state", "seek-start-fails", state(1, seek_mask=2, content=GOOD))
write("state", "handed-over-at-end", state(2, position=20, content=GOOD))
write("state", "null-stream", state(2, null_stream=True))

# ---------------------------------------------------------------------------------------------
# value_text: op 0 TCharToD (flags, text), op 1 getParamValueByString (flags, id, text),
# op 2 getParamStringByValue (id, flags, value), op 3 null arguments (id, value)
for i, text in enumerate(["12.345", "-0.5", ".5", "250 ms", "abc", "-", "1e3", "0.3",
                          "99999999999999999999.99"]):
    write("value_text", "parse-%d" % i, bytes([0, 0]) + utf16(text))
write("value_text", "parse-null", bytes([0, 1]))
for i, (param, text) in enumerate([(FF_DELAY, "250"), (FB_COEFF, "-0.5"), (FF_COEFF, "-"),
                                   (BLEND, "2000"), (UNKNOWN_ID, "1")]):
    write("value_text", "by-string-%d" % i, bytes([1, 0, param]) + utf16(text))
for i, (param, value) in enumerate([(FF_DELAY, 0.5), (FB_COEFF, 0.25), (BLEND, 0.3),
                                    (FF_DELAY, 2.0), (BLEND, float("inf")),
                                    (BLEND, float("nan")), (BLEND, -1e300), (BLEND, 1e122),
                                    (BLEND, 1e123), (BLEND, 9007199254740993.0),
                                    (FB_COEFF, -0.0), (UNKNOWN_ID, 0.5)]):
    write("value_text", "by-value-%d" % i, bytes([2, param, 1]) + f64(value))
write("value_text", "null-arguments", bytes([3, BLEND, 0]))

# ---------------------------------------------------------------------------------------------
# process: a sequence of operations (opcode % 16): 0 initialize, 1 terminate, 2 setup,
# 3/4 activateBus, 5 setActive, 6 setState, 7 getState, 8 misc, 9-15 process.
def op_init(null_context=False):
    return bytes([0, 0 if null_context else 1])


# Rate selectors of readSampleRate: 0 44.1 kHz, 1 48 kHz, 2 96 kHz, ..., 238 192000.5 Hz,
# 239 the first rate above the highest accepted one.
def op_setup(rate_index):
    return bytes([2, 0, rate_index])


def op_bus(direction, on=1, type_sel=0, index_sel=0):
    return bytes([3, type_sel, direction, 0, index_sel, on])


def op_active(on=1):
    return bytes([5, on])


def side(buses):  # buses: list of channel-count selector bytes; one bus by default
    counts = {1: 0, 0: 4, 2: 5, -1: 6, 3: 7}
    return bytes([counts[len(buses)] << 5]) + bytes(buses)


MONO = side([0])
STEREO = side([6])


def queue(param, points, flags=0, fail_mask=None):
    out = bytes([flags | (0x20 if fail_mask is not None else 0), param, len(points)])
    if fail_mask is not None:
        out += bytes([fail_mask])
    for offset_sel, value in points:
        out += bytes([offset_sel, 3]) + u16(int(value * 65535))
    return out


# Block size selectors of readBlockSize, with the bytes some of them read.
SIZE_EXTRA = {6: bytes([100]), 7: u16(1000), 9: bytes([10])}


def op_block(size_sel=4, flags=0, ins=MONO, outs=MONO, seed=1, queues=None):
    out = bytes([9, flags | (0x02 if queues is not None else 0), size_sel])
    out += SIZE_EXTRA.get(size_sel, b"") + ins + outs + u32(seed)
    if queues is not None:
        out += bytes([len(queues), 0]) + b"".join(queues)
    return out


def op_state(values_sel, length_sel=3):
    out = bytes([6])
    for sel, extra in values_sel:
        out += bytes([sel]) + extra
    return out + bytes([length_sel])


session = op_setup(1) + op_bus(0) + op_bus(1) + op_active()
blocks = []
for b in range(12):
    qs = [queue(p, [(0, (b * 0.07 + p * 0.13) % 1.0), (2, (b * 0.11 + p * 0.05) % 1.0)])
          for p in range(5)]
    blocks.append(op_block(queues=qs, seed=b))
auto = b"".join(blocks)
write("process", "automation", session + auto)
write("process", "block-sizes", session + b"".join(
    op_block(size_sel=s, seed=s) for s in [0, 1, 2, 3, 6, 7, 8, 9]) )
write("process", "input-bus-only", op_setup(0) + op_bus(0) + op_active() + op_block() +
      op_block(queues=[queue(BLEND, [(0, 0.25)])]))
write("process", "buses-after-activation", op_setup(1) + op_active() + op_bus(0) + op_bus(1) +
      op_block() + op_active() + op_block())
write("process", "layouts", session + op_block(outs=STEREO) + op_block(flags=0x01) +
      op_block(ins=side([])) + op_block(outs=bytes([0x1f, 0])) + op_block(ins=side([5, 0])) +
      op_block(outs=side([0x40])) + op_block(outs=side([0x86])) + op_block(ins=side([0xf8])) +
      op_block(ins=side([0, 0]), outs=side([6, 6])))
write("process", "changes", session + op_block(queues=[
    queue(FF_DELAY, [(0, 0.5), (4, 0.2), (2, 0.9)]),
    queue(UNKNOWN_ID, [(0, 0.5)]),
    queue(FB_COEFF, [(7, 0.5)]),
    queue(BLEND, [(0, 0.1), (0, 0.9)]),
    queue(FF_COEFF, [(0, 0.3)], flags=0x0f),
    queue(FB_DELAY, [(0, 0.3), (3, 0.6)], fail_mask=0x01),
]) + op_block(flags=0x04))
write("process", "state-during-session", session + b"".join(blocks[:3]) +
      op_state([(0, u16(30000))] * 5) + op_block() +
      op_state([(2, b""), (3, b""), (5, b""), (6, b""), (1, u32(0x7fc00000))]) + op_block() +
      op_state([(9, b"")] * 5, length_sel=0) + bytes([7, 2, 0, 0]) + bytes([7, 3, 0, 0]) +
      bytes([7, 3, 2, 0]) + op_block())
write("process", "lifecycle", session + op_block() + bytes([1]) + op_block() + op_init() +
      op_init(null_context=True) + op_setup(6) + op_active() + op_setup(238) + op_active() +
      op_setup(239) + op_active() + op_setup(8) + op_active() + op_setup(2) + op_bus(0) +
      op_bus(1) + op_active() + op_block() + op_active(0) + op_block() + bytes([9, 0xff]))
write("process", "rates", b"".join(op_setup(r) + op_bus(0) + op_bus(1) + op_active() +
                                   op_block(seed=r) for r in range(8)))
write("process", "denormals-and-modes", session + op_block(flags=0x18 | 0xC0) +
      op_block(flags=0x40) + op_block(flags=0x80) + op_block(flags=0x10 | 0x08))

# ---------------------------------------------------------------------------------------------
# info: a sequence of operations (opcode % 10): 0 factory, 1 class info, 2 createInstance,
# 3 buses, 4 arrangements, 5 processor answers, 6 parameter info, 7 conversions, 8 controller,
# 9 null arguments.
ID_FUNKNOWN, ID_PBASE, ID_FACTORY, ID_FACTORY2, ID_FACTORY3, ID_COMPONENT, ID_PROCESSOR = range(7)
ID_CONTEXT, ID_EDIT, ID_MIDI, ID_STREAM, ID_CONNECT, ID_EDIT2, ID_UNIT, ID_PCLASS, ID_CCLASS = \
    range(7, 16)


def known_id(which, windows=False):
    return bytes([0x40 if windows else 0, which])


# readIndex selectors for the values -1 to 3.
IDX = {-1: 0, 0: 3, 1: 1, 2: 5, 3: 152}

ops = bytes([0, 0]) + bytes([0, 1]) + bytes([0, 2]) + known_id(ID_FACTORY3) + bytes([0, 3, 1])
ops += bytes([0, 2]) + known_id(ID_PBASE)
for index_sel in [IDX[-1], IDX[0], IDX[1], IDX[2], IDX[3]]:
    for kind in range(3):
        ops += bytes([1, index_sel, kind])
write("info", "factory", ops)
ops = b""
for cls in [ID_PCLASS, ID_CCLASS]:
    for iface in [ID_FUNKNOWN, ID_PBASE, ID_COMPONENT, ID_PROCESSOR, ID_CONTEXT, ID_EDIT,
                  ID_MIDI]:
        created = iface in ((ID_FUNKNOWN, ID_PBASE, ID_COMPONENT, ID_PROCESSOR, ID_CONTEXT)
                            if cls == ID_PCLASS else (ID_FUNKNOWN, ID_PBASE, ID_EDIT))
        rounds = b"".join(bytes([r]) + known_id(q) for r, q in
                          [(0, ID_PROCESSOR), (1, ID_FUNKNOWN), (2, ID_MIDI)])
        ops += bytes([2]) + known_id(cls) + known_id(iface) + (rounds if created else b"")
ops += bytes([2]) + known_id(ID_PCLASS, windows=True) + known_id(ID_COMPONENT)
write("info", "create", ops)
ops = b""
for t, d, i in [(0, 0, 0), (0, 1, 0), (1, 0, 0), (0, 2, 0), (0, 0, 1), (0, -1, 0), (3, 0, -1)]:
    for kind in range(4):
        ops += bytes([3, IDX[t], IDX[d], IDX[i], kind]) + (b"\x01" if kind == 2 else b"")
write("info", "buses", ops)
# readCount selectors: 0 gives one bus, 160 + c + 1 gives c (-1 to 3).
ops = bytes([4, 1, 0, 0, 0, 0, 0])  # one mono input and one mono output
ops += bytes([4, 1, 0, 0, 0, 0, 1])  # stereo output
ops += bytes([4, 1, 161, 0, 0, 0])  # no input bus
ops += bytes([4, 1, 163, 0, 0, 0, 0, 0])  # two inputs
ops += bytes([4, 1, 160, 0, 0, 0])  # a negative count
ops += bytes([4, 1, 0, 0, 3, 0, 0])  # null arrays (each array still read, one element)
ops += bytes([4, 1, 0, 0, 0, 200]) + u64(0x80000) + bytes([0])  # mono written out
for d, i in [(0, 0), (1, 0), (2, 0), (0, 1), (-1, 0)]:
    ops += bytes([4, 0, IDX[d], IDX[i]])
for v in [0, 1, -1, 2]:
    ops += bytes([5, IDX[v], v & 1])
write("info", "arrangements", ops)
ops = b""
for index_sel in [0, 1, 3, 5, 150, 151, 152, 153, 154, 155, 156]:
    ops += bytes([6, index_sel])
for param in range(5):
    for value_sel in [0, 1, 2, 8, 9, 10]:
        ops += bytes([7, param, value_sel])
write("info", "parameters", ops)
ops = bytes([8, 0]) + u32(0) + u16(0) + u16(7)
ops += bytes([8, 1, 4]) + b"view" + b"\x00"
ops += bytes([8, 2, 0]) + bytes([8, 2, 0]) + bytes([8, 2, 1]) + bytes([8, 2, 2]) + bytes([8, 2, 1])
ops += bytes([8, 3, 1, 1]) + bytes([8, 3, 1, 0])
write("info", "controller", ops)
write("info", "null-arguments", bytes([9, 0, 9, 1, 1, 9, 1, 0, 9, 2, 1, 9, 3, 0, 9, 4, 9, 5]))
