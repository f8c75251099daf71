#!/usr/bin/env python3
"""Mode C when the machine cannot spare the memory of its big tables.

Runs mode C on single-file pairs three ways and checks that all give the same
difference file:
  memory   as the program runs anywhere with memory to spare;
  file     with the data segment limited to 32 MiB, so that every big table goes to a
           temporary file (in $TMPDIR, else /tmp) while the machine still has the memory
           for its page cache;
  cg F     in a memory cgroup of F bytes per old byte + 64 MiB (made below the
           process's own, removed afterwards; needs root and a writable memory
           hierarchy, v1 or v2, else left out): memory really short, the system keeps
           what it can of the tables' file in its cache and writes the rest out.
For each: the best wall time of RUNS runs, the peak resident set (of it, the peak of
anonymous memory and of pages of the tables' file, sampled every 10 ms), the largest
size of the temporary files mapped, and the cgroup's peak charge.

usage: python3 bench/malo_pamati.py <kavlor> <data dir> <case> ...
  env: RUNS (default 3), FACTORS (default "2 1.5"), LONG (seconds past which a way is
  not run again, default 30), CAP (seconds after which a run is stopped, default 600)
"""
import os
import resource
import subprocess
import sys
import tempfile
import time

RUNS = int(os.environ.get("RUNS", "3"))
FACTORS = [float(f) for f in os.environ.get("FACTORS", "2 1.5").split()]
LONG = float(os.environ.get("LONG", "30"))
CAP = float(os.environ.get("CAP", "600"))
TMP = os.environ.get("TMPDIR") or "/tmp"
MIB = 1 << 20


def status(pid):
    got = {}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                k, _, v = line.partition(":")
                if k in ("VmRSS", "RssAnon", "RssFile", "RssShmem"):
                    got[k] = int(v.split()[0]) * 1024
    except OSError:
        pass
    return got


def temp_mapped(pid):
    """Bytes of the process's mappings of deleted files below TMP."""
    n = 0
    try:
        with open(f"/proc/{pid}/maps") as f:
            for line in f:
                if line.rstrip().endswith("(deleted)") and (" " + TMP + "/") in line:
                    a, b = line.split()[0].split("-")
                    n += int(b, 16) - int(a, 16)
    except OSError:
        pass
    return n


def own_memory_cgroup():
    """(kind, directory of the process's memory cgroup) or None."""
    mounts = {}
    with open("/proc/self/mountinfo") as f:
        for line in f:
            left, _, right = line.partition(" - ")
            root, point = left.split()[3:5]
            kind, _, opts = right.split()[:3]
            if kind == "cgroup2":
                mounts["v2"] = (root, point)
            elif kind == "cgroup" and "memory" in opts.split(","):
                mounts["v1"] = (root, point)
    with open("/proc/self/cgroup") as f:
        for line in f:
            _, ctrl, path = line.rstrip("\n").split(":", 2)
            kind = "v1" if "memory" in ctrl.split(",") else "v2" if ctrl == "" else None
            if kind and kind in mounts:
                root, point = mounts[kind]
                rel = path[len(root):] if root != "/" and path.startswith(root) else path
                d = point + rel
                probe = "memory.limit_in_bytes" if kind == "v1" else "memory.max"
                if kind == "v2" and not os.path.exists(os.path.join(d, "cgroup.subtree_control")):
                    continue
                if kind == "v1" and not os.path.exists(os.path.join(d, probe)):
                    continue
                return kind, d
    return None


class Cgroup:
    def __init__(self, limit):
        self.dir = None
        found = own_memory_cgroup()
        if not found:
            return
        self.kind, parent = found
        d = os.path.join(parent, f"kavlor-bench-{os.getpid()}")
        try:
            os.mkdir(d)
            name = "memory.limit_in_bytes" if self.kind == "v1" else "memory.max"
            with open(os.path.join(d, name), "w") as f:
                f.write(str(limit))
            if self.kind == "v2":
                with open(os.path.join(d, "memory.swap.max"), "w") as f:
                    f.write("0")
            self.dir = d
        except OSError as e:
            print(f"  no cgroup of {limit >> 20} MiB: {e}", file=sys.stderr)
            try:
                os.rmdir(d)
            except OSError:
                pass

    def enter(self):
        with open(os.path.join(self.dir, "cgroup.procs"), "w") as f:
            f.write(str(os.getpid()))

    def peak(self):
        name = "memory.max_usage_in_bytes" if self.kind == "v1" else "memory.peak"
        try:
            with open(os.path.join(self.dir, name)) as f:
                return int(f.read())
        except OSError:
            return None

    def reset_peak(self):
        if self.kind == "v1":
            with open(os.path.join(self.dir, "memory.max_usage_in_bytes"), "w") as f:
                f.write("0")

    def remove(self):
        if self.dir:
            for _ in range(50):
                try:
                    os.rmdir(self.dir)
                    return
                except OSError:
                    time.sleep(0.1)


def run(cmd, preexec):
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         preexec_fn=preexec)
    anon = filepages = mapped = 0
    status_ = None
    killed = False
    while True:
        s = status(p.pid)
        anon = max(anon, s.get("RssAnon", 0))
        filepages = max(filepages, s.get("RssFile", 0) + s.get("RssShmem", 0))
        mapped = max(mapped, temp_mapped(p.pid))
        if time.monotonic() - t0 > CAP and not killed:
            os.kill(p.pid, 9)  # not p.kill(), which may reap the child itself
            killed = True
        pid, st, ru = os.wait4(p.pid, os.WNOHANG)
        if pid:
            status_ = st
            break
        time.sleep(0.01)
    t = time.monotonic() - t0
    ok = os.WIFEXITED(status_) and os.WEXITSTATUS(status_) == 0
    if killed:
        t = float("inf")
    elif not ok:
        print(f"  !! {cmd[0]} ended with wait status {status_}", file=sys.stderr)
    return ok, t, ru.ru_maxrss * 1024, anon, filepages, mapped


def limit_data():
    resource.setrlimit(resource.RLIMIT_DATA, (32 * MIB, resource.RLIM_INFINITY))


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    kavlor, data, cases = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3:]
    work = tempfile.mkdtemp(prefix="kavlor-malo-")
    print("| case | way | time s | peak RSS MiB | anon MiB | table file pages MiB "
          "| temp files MiB | cgroup peak MiB | same file |")
    print("|---|---|---|---|---|---|---|---|---|")
    for case in cases:
        old, new = os.path.join(data, case, "old"), os.path.join(data, case, "new")
        size = sum(os.path.getsize(os.path.join(old, n)) for n in os.listdir(old))
        ways = [("memory", None, None), ("file", limit_data, None)]
        for f in FACTORS:
            ways.append((f"cg {f:g}", None, int(f * size) + 64 * MIB))
        want = None  # the first way's file: the others must give the same
        for way, preexec, limit in ways:
            cg = Cgroup(limit) if limit else None
            if cg and not cg.dir:
                continue
            dif = os.path.join(work, "out.dif")
            cmd = [kavlor, "c", "-o" + old, "-n" + new, "-d" + dif, "-l" + os.devnull]
            best = None
            try:
                for _ in range(RUNS):
                    if cg:
                        cg.reset_peak()
                    r = run(cmd, cg.enter if cg else preexec)
                    peak = cg.peak() if cg else None
                    if best is None or r[1] < best[0][1]:
                        best = (r, peak)
                    if not r[0] or r[1] > LONG:
                        break
            finally:
                if cg:
                    cg.remove()
            (ok, t, rss, anon, filepages, mapped), peak = best
            with open(dif, "rb") as f:
                got = f.read() if ok else None
            if want is None:
                want = got
            same = "yes" if ok and got == want else "cap" if t == float("inf") else "FAILED" if not ok else "NO"
            peak_s = f"{peak / MIB:.0f}" if peak else "-"
            ts = f"> {CAP:g}" if t == float("inf") else f"{t:.2f}"
            print(f"| {case} | {way} | {ts} | {rss / MIB:.0f} | {anon / MIB:.0f} "
                  f"| {filepages / MIB:.0f} | {mapped / MIB:.0f} | {peak_s} | {same} |",
                  flush=True)
    for n in os.listdir(work):
        os.unlink(os.path.join(work, n))
    os.rmdir(work)


if __name__ == "__main__":
    main()
