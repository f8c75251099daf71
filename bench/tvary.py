#!/usr/bin/env python3
"""Generates the large single-file pairs of the mode C / mode U benchmark, seeded, into
DIR/<case>/old/<file> and DIR/<case>/new/<file> (a case already made is left as it is).
A case is a shape and the old file's size in MiB, e.g. edits-65 or text30-1024:

  edits-N    random bytes with 1 % of them edited: inserts, deletes and overwrites of
             1..200 fresh bytes at scattered places (one edit per 10,000 bytes)
  insert-N   random bytes with 1 MiB of fresh random bytes inserted in the middle
  same-N     random bytes, the new file equal to the old one
  text30-N   lines of words, 30 % of the lines replaced by fresh lines in the new file

usage: tvary.py DIR case ...
"""
import os
import random
import sys

MIB = 1 << 20
KUS = 16 * MIB  # random bytes are drawn in pieces: one draw holds less than 256 MiB
SLOVA = ("the of and to in is that for it as with was on be by this are at from or "
         "window record buffer file tree entry match search old new data copy shift "
         "directory update create checksum length position block literal").split()
SHAPES = ("edits", "insert", "same", "text30")


def nahodne(g, n):
    return b"".join(g.randbytes(min(KUS, n - i)) for i in range(0, n, KUS))


def riadok(g):
    return (" ".join(g.choices(SLOVA, k=g.randint(4, 14))) + "\n").encode()


def write(path, parts):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        for p in parts:
            f.write(p)


def edits(root, g, n):
    old = nahodne(g, n)
    at = sorted(g.randrange(n + 1) for _ in range(n // 10000))
    out, pos = [], 0
    for p in at:
        if p < pos:  # inside the bytes the edit before took away
            continue
        out.append(old[pos:p])
        k = g.randint(1, 200)
        kind = g.randrange(3)
        if kind != 1:  # insert or overwrite: fresh bytes
            out.append(g.randbytes(k))
        pos = p if kind == 0 else min(n, p + k)
    out.append(old[pos:])
    write(os.path.join(root, "old", "data.bin"), [old])
    write(os.path.join(root, "new", "data.bin"), out)


def insert(root, g, n):
    old = nahodne(g, n)
    write(os.path.join(root, "old", "data.bin"), [old])
    write(os.path.join(root, "new", "data.bin"), [old[:n // 2], nahodne(g, MIB), old[n // 2:]])


def same(root, g, n):
    old = nahodne(g, n)
    write(os.path.join(root, "old", "data.bin"), [old])
    write(os.path.join(root, "new", "data.bin"), [old])


def text30(root, g, n):
    """Streams both files line by line: the old file is cut at exactly n bytes."""
    os.makedirs(os.path.join(root, "old"))
    os.makedirs(os.path.join(root, "new"))
    with open(os.path.join(root, "old", "data.txt"), "wb") as fo, \
            open(os.path.join(root, "new", "data.txt"), "wb") as fn:
        size = 0
        while size < n:
            oldp, newp = [], []
            for _ in range(20000):
                line = riadok(g)
                oldp.append(line)
                newp.append(riadok(g) if g.random() < 0.3 else line)
            block = b"".join(oldp)
            if size + len(block) > n:
                block = block[:n - size]
            fo.write(block)
            fn.write(b"".join(newp))
            size += len(block)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    base = sys.argv[1]
    for name in sys.argv[2:]:
        shape, _, mib = name.partition("-")
        if shape not in SHAPES or not mib.isdigit():
            sys.exit("tvary.py: no case %s\n%s" % (name, __doc__))
        root = os.path.join(base, name)
        stamp = os.path.join(root, ".hotovo")
        if os.path.exists(stamp):
            continue
        if os.path.exists(root):  # a generation cut short
            for d, _, files in os.walk(root, topdown=False):
                for f in files:
                    os.remove(os.path.join(d, f))
                os.rmdir(d)
        seed = sum(name.encode()) * 7919 + int(mib)
        globals()[shape](root, random.Random(seed), int(mib) * MIB)
        open(stamp, "w").close()
        print("generated %s (seed %d)" % (name, seed), file=sys.stderr)


if __name__ == "__main__":
    main()
