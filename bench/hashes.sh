#!/bin/sh
# Prints the sha256 of the difference file mode C writes for every benchmark pair, so
# that a change to mode C can be checked to leave its output byte for byte the same:
# run it before and after and compare the lines. The pairs are made as the benchmarks
# make them (bench/stromy.py, bench/tvary.py, bench/baliky.sh); every file and folder of
# them first gets one fixed date, since the difference file holds the files' dates, so
# the hashes do not depend on when or where the data was generated.
#
# usage: sh bench/hashes.sh <build dir with kavlor> [case ...]
#   with no case: the small trees of bench/stromy.py, SHAPES (default all four) at SIZES
#   (default "16 65 300 1024") and text30-63, ts-far, esbuild-bin
#   OPTS: options given to mode C (default none: -B, -P and -V at their defaults);
#   CAP: seconds a run may take (default 150), after which the case prints "> cap";
#   JOBS: runs side by side (default 1); DATA: where the pairs are (default <dir>/bench-data)
set -e
dir=$(cd "${1:?usage: sh bench/hashes.sh <build dir> [case ...]}" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
CAP=${CAP:-150}
JOBS=${JOBS:-1}
OPTS=${OPTS-}
SIZES=${SIZES:-16 65 300 1024}
SHAPES=${SHAPES:-edits insert same text30}
data=${DATA:-$dir/bench-data}
work=$dir/bench-hashes
kavlor=$dir/kavlor

cases=$*
if [ -z "$cases" ]; then
  cases="male velke vlozene1 vlozene4 vlozene8 dosl1 dosl4 dosl16"
  for s in $SIZES; do for sh in $SHAPES; do cases="$cases $sh-$s"; done; done
  cases="$cases text30-63 ts-far esbuild-bin"
fi
mkdir -p "$data"
for c in $cases; do
  case $c in
  ts-far | esbuild-bin) sh "$here/baliky.sh" "$data" "$c" ;;
  *-[0-9]*) python3 "$here/tvary.py" "$data" "$c" ;;
  *) python3 "$here/stromy.py" "$data" "$c" ;;
  esac
  find "$data/$c/old" "$data/$c/new" -exec touch -h -d "2020-01-02 03:04:06" {} +
done

rm -rf "$work"
mkdir -p "$work"

# the line of one case into $work/<case>.line
jeden() {
  # shellcheck disable=SC2086 # OPTS is a list of options
  if timeout "$CAP" "$kavlor" c "-o$data/$1/old" "-n$data/$1/new" "-d$work/$1.dif" \
    "-l$work/$1.log" $OPTS >/dev/null 2>&1; then
    echo "$(sha256sum "$work/$1.dif" | cut -d' ' -f1)  $1" >"$work/$1.line"
  elif [ $? = 124 ]; then
    echo "> cap (${CAP} s)  $1" >"$work/$1.line"
  else
    echo "failed  $1" >"$work/$1.line"
  fi
  rm -f "$work/$1.dif"
}

n=0
for c in $cases; do
  jeden "$c" &
  n=$((n + 1))
  if [ $n -ge "$JOBS" ]; then
    wait
    n=0
  fi
done
wait
# the source the build was made from, where the build and a git checkout tell it
src=$(sed -n "s/^CMAKE_HOME_DIRECTORY:INTERNAL=//p" "$dir/CMakeCache.txt" 2>/dev/null || true)
rev=$( [ -n "$src" ] && git -C "$src" describe --always --dirty 2>/dev/null || echo "an unknown source")
echo "# kavlor c ${OPTS:-(default options)}, built from $rev"
for c in $cases; do cat "$work/$c.line"; done
rm -rf "$work"
