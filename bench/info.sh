#!/bin/sh
# kavlor-info's speed, and the cost of the resynchronisation on the file that made it
# quadratic, in the same run:
#   - list and check on the difference files of bench cases, in MB/s of difference file;
#   - verify against a plain read of the old files (cat), both with the files cached;
#   - mode U and check on crafted files of 1 to 16 MiB whose entries each lie inside the
#     records of the one before, which run to the end of the file, on one chain of records
#     or alternating between 2 or 3 chains side by side through the same bytes: the time
#     per MiB stays flat when the cost is linear.
#
#   sh bench/info.sh <build dir> [work dir]      (PART=resync: the crafted files only)
set -eu
build=$(cd "${1:?build dir}" && pwd)
work=${2:-${TMPDIR:-/tmp}/kavlor-bench-info}
here=$(cd "$(dirname "$0")" && pwd)
kavlor=$build/kavlor
info=$build/kavlor-info
mkdir -p "$work"
part=${PART:-all}
[ "$part" = resync ] || python3 "$here/stromy.py" "$work" velke vlozene8 male >/dev/null

# The best of five runs of a command, in seconds.
best() {
    python3 - "$@" <<'PY'
import subprocess, sys, time
best = None
for _ in range(5):
    t = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    d = time.perf_counter() - t
    best = d if best is None or d < best else best
print("%.4f" % best)
PY
}
rate() { python3 -c "import sys; print('%.0f' % (int(sys.argv[1]) / float(sys.argv[2]) / 1e6))" "$1" "$2"; }
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

[ "$part" = resync ] || echo "case        dif bytes   list MB/s  check MB/s   cat old s  verify s  verify/cat"
[ "$part" = resync ] || for c in velke vlozene8 male; do
    d=$work/$c.dif
    [ -f "$d" ] || "$kavlor" c -o"$work/$c/old" -n"$work/$c/new" -d"$d" -l/dev/null >/dev/null
    n=$(wc -c <"$d" | tr -d ' ')
    tl=$(best "$info" list "$d")
    tc=$(best "$info" check "$d")
    find "$work/$c/old" -type f -exec cat {} + >/dev/null
    tcat=$(best sh -c "find '$work/$c/old' -type f -exec cat {} + >/dev/null")
    tv=$(best "$info" verify "$d" -o "$work/$c/old")
    printf '%-10s %10s %11s %11s %11s %9s %11s\n' "$c" "$n" "$(rate "$n" "$tl")" \
        "$(rate "$n" "$tc")" "$tcat" "$tv" "$(ratio "$tv" "$tcat")"
done

echo
echo "crafted resynchronisation input (entries found inside the records before them)"
echo "chains MiB    entries   kavlor u s   s per MiB   check s   s per MiB"
for k in 1 2 3; do
for mib in 1 2 4 8 16; do
    f=$work/resync-$k-$mib.dif
    python3 - "$f" "$mib" "$k" <<'PY'
import struct, sys
mark = bytes([0x12, 0x35, 0x7A, 0xD0])
h = b"..\\X\0" + b"\0" + struct.pack("<i", -1) + b"\0" * 8
h += b"\0" + struct.pack("<I", 0x7FFFFFFF) + bytes([0x20, 0x7A, 0xB1, 0x1A]) + b"\0" * 4
k = int(sys.argv[3])
u = 2 * k + len(mark) + len(h)
n = int(sys.argv[2]) * (1 << 20) // u
# At each entry's records, k literal records: the i-th reaches the (i+1)-th (mod k) of
# the next entry's, over its header.
w = b"".join(struct.pack("<H", u + 2 * ((i + 1) % k) - 2 * i - 2) for i in range(k))
with open(sys.argv[1], "wb") as f:
    f.write(b"DF" + mark + h + (w + mark + h) * (n - 1))
print(n, file=open(sys.argv[1] + ".n", "w"))
PY
    mkdir -p "$work/resync-new"
    tu=$(best "$kavlor" u -o"$work/resync-new" -n"$work/resync-new" -d"$f" -l/dev/null)
    tc=$(best "$info" check "$f")
    printf '%-6s %-6s %8s %12s %11s %9s %11s\n' "$k" "$mib" "$(cat "$f.n")" "$tu" \
        "$(ratio "$tu" "$mib")" "$tc" "$(ratio "$tc" "$mib")"
done
done
