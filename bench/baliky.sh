#!/bin/sh
# Makes the real-tree pairs of the benchmark from npm packages, into DIR/<case>/old and
# DIR/<case>/new (a case already made is left as it is):
#
#   ts-far       the typescript package tree, 4.9.5 against 5.4.5
#   esbuild-bin  the @esbuild/linux-x64 package (one 9 MB binary), 0.20.1 against 0.20.2
#
# usage: sh bench/baliky.sh DIR case ...
set -e
dir=${1:?usage: sh bench/baliky.sh DIR case ...}
shift

# unpack NAME@VERSION into the tree $1 (the package's own top folder left out)
rozbal() {
  mkdir -p "$1" "$dir/npm"
  tgz=$(cd "$dir/npm" && npm pack --silent "$2" | tail -n 1)
  tar xzf "$dir/npm/$tgz" -C "$1" --strip-components=1
}

for c in "$@"; do
  root=$dir/$c
  [ -e "$root/.hotovo" ] && continue
  rm -rf "$root"
  case $c in
  ts-far) old=typescript@4.9.5 new=typescript@5.4.5 ;;
  esbuild-bin) old=@esbuild/linux-x64@0.20.1 new=@esbuild/linux-x64@0.20.2 ;;
  *) echo "baliky.sh: no case $c" >&2 && exit 2 ;;
  esac
  rozbal "$root/old" "$old"
  rozbal "$root/new" "$new"
  touch "$root/.hotovo"
  echo "made $c ($old -> $new)" >&2
done
