#!/bin/sh
# Runs every benchmark binary built from bench/*.cpp in the build directory $1.
set -e
dir=${1:?usage: sh bench/run.sh <bench build dir>}
here=$(dirname "$0")
for src in "$here"/*.cpp; do
  name=$(basename "$src" .cpp)
  if [ -x "$dir/$name" ]; then
    echo "== $name"
    "$dir/$name"
  fi
done
