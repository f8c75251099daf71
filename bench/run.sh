#!/bin/sh
# Runs every benchmark binary built from bench/*_bench.cpp in the build directory $1,
# then the timing of modes C and U on generated trees (bench/kavlor.sh).
set -e
dir=${1:?usage: sh bench/run.sh <bench build dir>}
here=$(dirname "$0")
for src in "$here"/*_bench.cpp; do
  name=$(basename "$src" .cpp)
  if [ -x "$dir/$name" ]; then
    echo "== $name"
    "$dir/$name"
  fi
done
sh "$here/kavlor.sh" "$dir"
