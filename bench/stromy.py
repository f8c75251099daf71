#!/usr/bin/env python3
"""Generates the OLD and NEW trees of the mode C / mode U benchmark, seeded, into
DIR/<case>/old and DIR/<case>/new (a case already made is left as it is).

  male       many small text files with small edits, a few files added and removed
  velke      a few large files (binary and text) with scattered small edits
  vlozene1   a 16 MiB file of random bytes with 1 MiB of fresh random bytes inserted
  vlozene4   the same with 4 MiB
  vlozene8   the same with 8 MiB
  dosl1      a 1 MiB file with 16 KiB of fresh bytes inserted (the literal encoder's
  dosl4      cost per inserted byte grows with the old file: 1, 4 and 16 MiB)
  dosl16

usage: stromy.py DIR [case ...]
"""
import os
import random
import sys

MIB = 1 << 20
SLOVA = ("the of and to in is that for it as with was on be by this are at from or "
         "window record buffer file tree entry match search old new data copy shift "
         "directory update create checksum length position block literal").split()


def text(g, n):
    """About n bytes of lines of words."""
    out, size = [], 0
    while size < n:
        line = " ".join(g.choices(SLOVA, k=g.randint(4, 14))) + "\n"
        out.append(line)
        size += len(line)
    return "".join(out).encode()[:n]


def edit(g, data, count, fresh):
    """`count` small edits: inserts, deletes and overwrites of 1..200 bytes."""
    b = bytearray(data)
    for _ in range(count):
        at = g.randrange(len(b) + 1)
        n = g.randint(1, 200)
        kind = g.randrange(3)
        if kind == 0:
            b[at:at] = fresh(g, n)
        elif kind == 1:
            del b[at:at + n]
        else:
            b[at:at + n] = fresh(g, n)
    return bytes(b)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def male(root, g):
    for i in range(2000):
        rel = "d%02d/s%d/f%04d.txt" % (i % 40, i % 7, i)
        old = text(g, g.randint(1000, 30000))
        r = g.random()
        if r < 0.02:  # removed
            write(os.path.join(root, "old", rel), old)
            continue
        if r < 0.04:  # added
            write(os.path.join(root, "new", rel), old)
            continue
        new = old if r < 0.2 else edit(g, old, g.randint(1, 3), text)
        write(os.path.join(root, "old", rel), old)
        write(os.path.join(root, "new", rel), new)


def velke(root, g):
    for i in range(4):
        rel = "big%d.%s" % (i, "bin" if i % 2 == 0 else "txt")
        old = g.randbytes(16 * MIB) if i % 2 == 0 else text(g, 16 * MIB)
        fresh = (lambda h, n: h.randbytes(n)) if i % 2 == 0 else text
        write(os.path.join(root, "old", rel), old)
        write(os.path.join(root, "new", rel), edit(g, old, 50, fresh))


def vlozene(root, g, old_mib, insert):
    old = g.randbytes(old_mib * MIB)
    half = len(old) // 2
    write(os.path.join(root, "old", "data.bin"), old)
    write(os.path.join(root, "new", "data.bin"), old[:half] + g.randbytes(insert) + old[half:])


CASES = {
    "male": male,
    "velke": velke,
    "vlozene1": lambda r, g: vlozene(r, g, 16, 1 * MIB),
    "vlozene4": lambda r, g: vlozene(r, g, 16, 4 * MIB),
    "vlozene8": lambda r, g: vlozene(r, g, 16, 8 * MIB),
    "dosl1": lambda r, g: vlozene(r, g, 1, 16 << 10),
    "dosl4": lambda r, g: vlozene(r, g, 4, 16 << 10),
    "dosl16": lambda r, g: vlozene(r, g, 16, 16 << 10),
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    base = sys.argv[1]
    for name in sys.argv[2:] or CASES:
        root = os.path.join(base, name)
        stamp = os.path.join(root, ".hotovo")
        if os.path.exists(stamp):
            continue
        seed = sum(name.encode()) * 7919
        g = random.Random(seed)
        os.makedirs(os.path.join(root, "old"), exist_ok=True)
        os.makedirs(os.path.join(root, "new"), exist_ok=True)
        CASES[name](root, g)
        open(stamp, "w").close()
        print("generated %s (seed %d)" % (name, seed), file=sys.stderr)


if __name__ == "__main__":
    main()
