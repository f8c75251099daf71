#!/bin/sh
# Times mode C and mode U on the large single-file pairs (bench/tvary.py) and the real
# trees (bench/baliky.sh) beside zstd --patch-from, rsync's batch, xdelta3 and cp, all
# in one run on the same data, with the peak memory of each command (GNU time, %M).
# Each time is the best of $RUNS runs (a run longer than $LONG seconds is not repeated);
# every command is stopped after $CAP seconds and then shows as "> cap". Mode U's output
# is compared byte for byte with the NEW tree.
#
# usage: sh bench/tvary.sh <bench build dir> [case ...]
#   case: SHAPE-MIB (shapes edits insert same text30, e.g. edits-65), ts-far, esbuild-bin
#   with no case: SIZES (default "16 65") times SHAPES (default all four), then EXTRA
#   (default "text30-63 ts-far esbuild-bin"); DATA: where the pairs are made and kept
#   (default <dir>/bench-data); PREDIF: a folder of difference files <case>.dif kept from
#   an earlier run, which mode U is timed on where mode C hits the cap
# The tables (markdown) go to standard output, progress to standard error.
set -e
dir=$(cd "${1:?usage: sh bench/tvary.sh <bench build dir> [case ...]}" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
RUNS=${RUNS:-3}
LONG=${LONG:-20}
CAP=${CAP:-150}
SIZES=${SIZES:-16 65}
SHAPES=${SHAPES:-edits insert same text30}
EXTRA=${EXTRA-text30-63 ts-far esbuild-bin}
PREDIF=${PREDIF-}
data=${DATA:-$dir/bench-data}
work=$dir/bench-work
kavlor=$dir/kavlor
res=$dir/bench-tvary.tsv
[ -x /usr/bin/time ] || { echo "tvary.sh: GNU time is needed (make bench-tools)" >&2 && exit 2; }

cases=$*
if [ -z "$cases" ]; then
  for s in $SIZES; do for sh in $SHAPES; do cases="$cases $sh-$s"; done; done
  cases="$cases $EXTRA"
fi
for c in $cases; do
  case $c in
  ts-far | esbuild-bin) sh "$here/baliky.sh" "$data" "$c" ;;
  *) python3 "$here/tvary.py" "$data" "$c" ;;
  esac
done

now() { date +%s%N; }

# One run of the command under the cap: T is its seconds ("cap" or "fail") and M its
# peak resident set in KiB. $prep runs before it, untimed.
run1() {
  [ -n "$prep" ] && eval "$prep"
  t0=$(now)
  rc=0
  /usr/bin/time -f %M -o "$work/rss" timeout "$CAP" "$@" >/dev/null 2>"$work/err" || rc=$?
  t1=$(now)
  M=$(tail -n 1 "$work/rss")
  case $rc in
  0) T=$(awk -v n=$((t1 - t0)) 'BEGIN { printf "%.3f", n / 1e9 }') ;;
  124) T=cap ;;
  *) T=fail && echo "  !! failed ($rc): $* $(head -c 300 "$work/err")" >&2 ;;
  esac
}

# best T of $RUNS runs and the largest M of them
best() {
  bt="" bm=0 i=0
  while [ $i -lt "$RUNS" ]; do
    run1 "$@"
    [ "$M" -gt "$bm" ] 2>/dev/null && bm=$M
    case $T in cap | fail) bt=$T && break ;; esac
    if [ -z "$bt" ] || awk -v a="$T" -v b="$bt" 'BEGIN { exit !(a < b) }'; then bt=$T; fi
    awk -v a="$T" -v b="$LONG" 'BEGIN { exit !(a > b) }' && break
    i=$((i + 1))
  done
  T=$bt M=$bm
}

size() { if [ -f "$1" ]; then wc -c <"$1" | tr -d ' '; else echo -; fi; }

: >"$res"
for c in $cases; do
  old=$data/$c/old
  new=$data/$c/new
  rm -rf "$work"
  mkdir -p "$work"
  oldb=$(find "$old" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  newb=$(find "$new" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  echo "== $c: old $oldb bytes, new $newb bytes" >&2
  # the peers work on one file: the file itself when the tree holds one, else a tar
  if [ "$(find "$old" -type f | wc -l)" = 1 ] && [ "$(find "$new" -type f | wc -l)" = 1 ]; then
    of=$(find "$old" -type f) nf=$(find "$new" -type f)
  else
    tar cf "$work/old.tar" -C "$data/$c" old
    tar cf "$work/new.tar" -C "$data/$c" new
    of=$work/old.tar nf=$work/new.tar
  fi
  srcwin=$(( ($(size "$of") / 1048576 + 1) * 1048576 ))

  prep=""
  best "$kavlor" c "-o$old" "-n$new" "-d$work/c.dif" "-l$work/c.log"
  tc=$T mc=$M difb=- difh=-
  if [ -f "$work/c.dif" ] && [ "$tc" != cap ] && [ "$tc" != fail ]; then
    difb=$(size "$work/c.dif") difh=$(sha256sum "$work/c.dif" | cut -c1-16)
  fi
  echo "  kavlor c $tc s, $mc KiB" >&2
  tu=- mu=0 rt=-
  udif=$difb
  if [ "$difb" = - ] && [ -n "$PREDIF" ] && [ -f "$PREDIF/$c.dif" ]; then
    cp "$PREDIF/$c.dif" "$work/c.dif" && udif=kept
  fi
  if [ "$udif" != - ]; then
    prep="rm -rf $work/u; mkdir -p $work/u" # mode U writes below an existing root
    best "$kavlor" u "-o$old" "-n$work/u" "-d$work/c.dif" "-l$work/u.log"
    tu=$T mu=$M
    if diff -r -q "$new" "$work/u" >/dev/null 2>&1; then rt=same; else rt=DIFFERS; fi
    [ "$udif" = kept ] && rt=$rt,kept-dif
    rm -rf "$work/u"
    echo "  kavlor u $tu s, $mu KiB, rebuilt tree $rt" >&2
  fi
  prep="rm -rf $work/cp"
  best cp -r "$new" "$work/cp"
  tcp=$T mcp=$M
  rm -rf "$work/cp"
  prep=""
  best rsync -a -I --no-whole-file "--only-write-batch=$work/batch" "$new/" "$old/"
  tr=$T mr=$M rb=$(size "$work/batch")
  best zstd -q -f -T1 --long=31 "--patch-from=$of" "$nf" -o "$work/z.patch"
  tz=$T mz=$M zb=$(size "$work/z.patch")
  tzd=- mzd=0
  if [ "$tz" != cap ] && [ "$tz" != fail ]; then
    best zstd -q -f -d -T1 --long=31 "--patch-from=$of" "$work/z.patch" -o "$work/z.out"
    tzd=$T mzd=$M
    rm -f "$work/z.out"
  fi
  best xdelta3 -f -e -B "$srcwin" -s "$of" "$nf" "$work/x.delta"
  tx=$T mx=$M xb=$(size "$work/x.delta")
  echo "  rsync $tr s, zstd $tz s, xdelta3 $tx s, cp $tcp s" >&2
  printf '%s\n' "$c $oldb $newb $tc $mc $difb $difh $tu $mu $rt $tcp $mcp $tr $mr $rb $tz $mz $zb $tzd $mzd $tx $mx $xb" >>"$res"
done
rm -rf "$work"

awk -v cap="$CAP" -f "$here/tvary.awk" "$res"
