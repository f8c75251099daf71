#!/bin/sh
# Runs both fuzz targets side by side for a set time and prints the executions and the
# coverage each reached.
#
#   sh fuzz/run.sh <build dir> <seconds> [workers per target, default 4]
#
# The committed corpus (fuzz/corpus/<target>) seeds the run; what it finds goes to
# <build dir>/fuzz-work/<target>/corpus, crashes to <build dir>/fuzz-work/<target>/crash-*,
# and each worker's output to <build dir>/fuzz-work/<target>/fuzz-N.log. With
# FUZZ_MERGE=1 the inputs that add coverage are merged back into fuzz/corpus/<target>.
set -eu
build=$(cd "${1:?build dir}" && pwd)
seconds=${2:-300}
workers=${3:-4}
here=$(cd "$(dirname "$0")" && pwd)

run_target() {
    name=$1
    dir="$build/fuzz-work/$name"
    mkdir -p "$dir/corpus"
    rm -f "$dir"/fuzz-*.log
    cd "$dir"
    "$build/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -max_len=4096 -print_final_stats=1 -artifact_prefix="$dir/crash-" \
        -jobs="$workers" -workers="$workers" corpus "$here/corpus/$name" >driver.log 2>&1 || true
}

summary() {
    name=$1
    dir="$build/fuzz-work/$name"
    awk -v name="$name" '
        FNR == 1 { if (c > cov) cov = c; if (f > ft) ft = f; c = f = 0 }
        /stat::number_of_executed_units/ { runs += $2 }
        /^#[0-9]+/ { for (i = 1; i <= NF; i++) { if ($i == "cov:") c = $(i + 1); if ($i == "ft:") f = $(i + 1) } }
        END { if (c > cov) cov = c; if (f > ft) ft = f
              printf "fuzz_%s: %d executions, cov %d, ft %d (best worker)\n", name, runs, cov, ft }
    ' "$dir"/fuzz-*.log
    crashes=$(ls "$dir"/crash-* 2>/dev/null | wc -l)
    echo "fuzz_$name: $crashes crash files"
    [ "$crashes" -eq 0 ] || ls "$dir"/crash-*
    if [ "${FUZZ_MERGE:-0}" = 1 ]; then
        "$build/fuzz_$name" -merge=1 -max_len=4096 "$here/corpus/$name" "$dir/corpus" \
            >"$dir/merge.log" 2>&1
        echo "fuzz_$name: merged into fuzz/corpus/$name ($(ls "$here/corpus/$name" | wc -l) files)"
    fi
    [ "$crashes" -eq 0 ]
}

(run_target update) &
(run_target create) &
wait
status=0
summary update || status=1
summary create || status=1
exit $status
