#!/bin/sh
# The demo: mode C compares examples/old with examples/new and writes one difference
# file; mode U then rebuilds NEW from a fresh copy of OLD and that file alone.
#
#   sh examples/demo.sh build/kavlor
#
# Everything happens in a fresh temporary folder, removed at the end (KEEP=1 keeps it).
set -u

if [ $# -ne 1 ]; then
    echo "usage: sh examples/demo.sh path/to/kavlor" >&2
    exit 2
fi
bin=$1
case $bin in
/*) ;;
*) bin=$(pwd)/$bin ;;
esac
if [ ! -x "$bin" ]; then
    echo "demo: no program at $bin (run make first)" >&2
    exit 2
fi
# kavlor-info is built beside the program.
info=$(dirname "$bin")/kavlor-info
if [ ! -x "$info" ]; then
    echo "demo: no kavlor-info beside $bin (run make first)" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kavlor-demo.XXXXXX") || exit 2
if [ "${KEEP:-0}" = 1 ]; then
    echo "(work folder kept: $work)"
else
    trap 'rm -rf "$work"' EXIT
    trap 'exit 130' INT TERM
fi

# git keeps no dates: give every file a fixed one so that each run shows the same.
# An unchanged file keeps the date of its OLD version; edited and new files are newer.
dates() {
    (cd "$1" && find . -type f | sort | while read -r f; do
        touch -t "$2" "$f"
    done)
}
copy_tree() { # name
    cp -R "$here/$1" "$work/$1"
    dates "$work/$1" 202403011000.00
}
copy_tree old
copy_tree new
for f in README.TXT src/main.c src/util.c doc/manual.txt data/font.bin; do
    touch -t 202406151430.10 "$work/new/$f"
done
touch -t 202406201745.30 "$work/new/src/ops/power.c" "$work/new/src/ops/power.h"

section() {
    printf '\n======== %s ========\n' "$1"
}
tree_bytes() {
    find "$1" -type f -exec cat {} + | wc -c | tr -d ' '
}
listing() { # the files of a tree with size and date, one per line
    (cd "$1" && find . -type f | sort | while read -r f; do
        printf '%-22s %6s  %s\n' "${f#./}" "$(wc -c <"$f" | tr -d ' ')" \
            "$(date -r "$f" '+%Y-%m-%d %H:%M:%S')"
    done)
}

cd "$work" || exit 2
section "OLD tree (examples/old)"
listing old
section "NEW tree (examples/new)"
listing new

section "Mode C: kavlor c -oold -nnew -ddemo.dif -lcreate.log"
"$bin" c -oold -nnew -ddemo.dif -lcreate.log
c_status=$?
echo "(exit status $c_status)"
section "create.log"
cat create.log

mkdir rebuilt
cp -R old copy
dates copy 202403011000.00
section "kavlor-info list demo.dif: what the difference file holds"
"$info" list demo.dif
section "kavlor-info verify demo.dif -o copy -n rebuilt: what mode U would say, nothing written"
"$info" verify demo.dif -o copy -n rebuilt
v_status=$?
echo "(exit status $v_status)"
section "Mode U: kavlor u -ocopy -nrebuilt -ddemo.dif -lupdate.log -f"
"$bin" u -ocopy -nrebuilt -ddemo.dif -lupdate.log -f
u_status=$?
echo "(exit status $u_status)"
section "update.log"
cat update.log

section "Sizes"
dif_bytes=$(wc -c <demo.dif | tr -d ' ')
new_bytes=$(tree_bytes new)
echo "difference file: $dif_bytes bytes"
echo "NEW tree:        $new_bytes bytes"
echo "ratio:           $((dif_bytes * 100 / new_bytes)) %"

section "Rebuilt tree against NEW"
listing rebuilt
same=0
if diff -r new rebuilt; then
    echo "diff -r new rebuilt: no difference"
else
    same=1
fi
if [ "$(listing new)" = "$(listing rebuilt)" ]; then
    echo "names, sizes and dates: the same"
else
    echo "names, sizes or dates differ:"
    listing new >new.list
    listing rebuilt >rebuilt.list
    diff new.list rebuilt.list
    same=1
fi

section "kavlor-info verify demo.dif -o copy -n rebuilt, after mode U"
"$info" verify demo.dif -o copy -n rebuilt | grep -v '^= already in NEW'
if [ "$c_status" -ne 0 ] || [ "$v_status" -ne 0 ] || [ "$u_status" -ne 0 ] || [ "$same" -ne 0 ]; then
    echo "demo: FAILED"
    exit 1
fi
echo "demo: the rebuilt tree equals NEW"
