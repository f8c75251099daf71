#!/bin/sh
# Times mode C and mode U on generated trees beside the floor (a plain read of both
# trees, a plain copy of the NEW tree) and beside the tools a user would pick instead,
# all in one run on the same trees. Each time is the best of $RUNS runs; the literal
# encoder runs once, killed after $CAP seconds.
#
# usage: sh bench/kavlor.sh <bench build dir> [case ...]   (cases: see bench/stromy.py)
set -e
dir=$(cd "${1:?usage: sh bench/kavlor.sh <bench build dir> [case ...]}" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
RUNS=${RUNS:-3}
CAP=${CAP:-120}
data=$dir/bench-data
work=$dir/bench-work
kavlor=$dir/kavlor
literal=$dir/kavlor_doslovne
cases=${*:-"male velke vlozene1 vlozene4 vlozene8 dosl1 dosl4 dosl16"}

python3 "$here/stromy.py" "$data" $cases

now() { date +%s%N; }

# best SECONDS of $RUNS runs of the command; $prep runs before each
best() {
  b=""
  i=0
  while [ $i -lt "$RUNS" ]; do
    [ -n "$prep" ] && eval "$prep"
    t0=$(now)
    "$@" >/dev/null 2>&1 || { echo "  !! failed: $*" >&2; printf -- "-"; return 0; }
    t1=$(now)
    t=$((t1 - t0))
    if [ -z "$b" ] || [ $t -lt "$b" ]; then b=$t; fi
    i=$((i + 1))
  done
  awk -v n="$b" 'BEGIN { printf "%.3f", n / 1e9 }'
}

have() { command -v "$1" >/dev/null 2>&1; }

# bytes per second and the ratio to a baseline
rate() { awk -v b="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%8.1f MB/s", b / s / 1e6; else printf "       - MB/s" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0 && a != "") printf "%7.2fx", a / b; else printf "      -" }'; }

line() { # name seconds bytes baseline-seconds [note]
  printf "  %-28s %8ss %s %s %s\n" "$1" "$2" "$(rate "$3" "$2")" "$(ratio "$2" "$4")" "$5"
}

readall() { find "$@" -type f -print0 | xargs -0 cat >/dev/null; }

maxrss() { # kilobytes of the peak resident set of one run, when GNU time is there
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 && cat "$work/rss"
  else
    echo "-"
  fi
}

for c in $cases; do
  old=$data/$c/old
  new=$data/$c/new
  rm -rf "$work"
  mkdir -p "$work"
  oldb=$(find "$old" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  newb=$(find "$new" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  both=$((oldb + newb))
  nfiles=$(find "$new" -type f | wc -l)
  echo "== $c: $nfiles new files, old $oldb bytes, new $newb bytes"

  prep=""
  t_read=$(best readall "$old" "$new")
  t_c=$(best "$kavlor" c "-o$old" "-n$new" "-d$work/c.dif" "-l$work/c.log")
  difb=$(wc -c <"$work/c.dif")
  rss=$(maxrss "$kavlor" c "-o$old" "-n$new" "-d$work/c.dif" "-l$work/c.log")
  prep="rm -rf $work/u; mkdir -p $work/u" # mode U writes below an existing root
  t_u=$(best "$kavlor" u "-o$old" "-n$work/u" "-d$work/c.dif" "-l$work/u.log")
  diff -r "$new" "$work/u" >/dev/null || echo "  !! mode U did not rebuild NEW" >&2
  prep="rm -rf $work/cp"
  t_cp=$(best cp -r "$new" "$work/cp")
  prep=""

  t_lit=""
  if [ -x "$literal" ]; then
    t0=$(now)
    if timeout "$CAP" "$literal" c "-o$old" "-n$new" "-d$work/lit.dif" "-l$work/lit.log" >/dev/null 2>&1; then
      t1=$(now)
      t_lit=$(awk -v n=$((t1 - t0)) 'BEGIN { printf "%.3f", n / 1e9 }')
      cmp -s "$work/c.dif" "$work/lit.dif" || echo "  !! the literal encoder wrote another file" >&2
    fi
  fi

  echo "  mode C                         time      speed  ratio to the plain read ($difb bytes written, peak ${rss} KiB)"
  line "plain read of both trees" "$t_read" $both "$t_read"
  line "kavlor c (fast)" "$t_c" $both "$t_read"
  if [ -n "$t_lit" ]; then
    line "kavlor c (literal)" "$t_lit" $both "$t_read" "($(ratio "$t_lit" "$t_c") the fast one)"
  else
    echo "  kavlor c (literal)             > ${CAP}s (killed)"
  fi

  tools=""
  if have rsync; then
    t=$(best rsync -a -I --no-whole-file "--only-write-batch=$work/batch" "$new/" "$old/")
    line "rsync --only-write-batch" "$t" $both "$t_read" "(kavlor c $(ratio "$t_c" "$t") of it, batch $(wc -c <"$work/batch") bytes)"
  fi
  if have rdiff || have zstd || have xdelta3; then
    tar cf "$work/old.tar" -C "$data/$c" old
    tar cf "$work/new.tar" -C "$data/$c" new
  fi
  if have rdiff; then
    t=$(best sh -c "rdiff -f signature '$work/old.tar' '$work/sig' && rdiff -f delta '$work/sig' '$work/new.tar' '$work/rd.delta'")
    line "rdiff signature + delta" "$t" $both "$t_read" "(kavlor c $(ratio "$t_c" "$t") of it, $(wc -c <"$work/rd.delta") bytes)"
    tools="$tools rdiff"
  fi
  if have zstd; then
    t=$(best zstd -q -f "--patch-from=$work/old.tar" "$work/new.tar" -o "$work/z.patch")
    line "zstd --patch-from" "$t" $both "$t_read" "(kavlor c $(ratio "$t_c" "$t") of it, $(wc -c <"$work/z.patch") bytes)"
    tools="$tools zstd"
  fi
  if have xdelta3; then
    t=$(best xdelta3 -f -e -s "$work/old.tar" "$work/new.tar" "$work/x.delta")
    line "xdelta3 -e" "$t" $both "$t_read" "(kavlor c $(ratio "$t_c" "$t") of it, $(wc -c <"$work/x.delta") bytes)"
    tools="$tools xdelta3"
  fi

  echo "  mode U                         time      speed  ratio to cp -r of NEW"
  line "cp -r NEW" "$t_cp" "$newb" "$t_cp"
  line "kavlor u" "$t_u" "$newb" "$t_cp"
  for tool in $tools; do
    case $tool in
    rdiff) t=$(best rdiff -f patch "$work/old.tar" "$work/rd.delta" "$work/out.tar") ;;
    zstd) t=$(best zstd -q -f -d "--patch-from=$work/old.tar" "$work/z.patch" -o "$work/out.tar") ;;
    xdelta3) t=$(best xdelta3 -f -d -s "$work/old.tar" "$work/x.delta" "$work/out.tar") ;;
    esac
    line "$tool apply" "$t" "$newb" "$t_cp" "(kavlor u $(ratio "$t_u" "$t") of it)"
  done
done
rm -rf "$work"
