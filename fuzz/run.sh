#!/bin/sh
# Runs the fuzz targets side by side for a set time and prints the executions and the
# coverage each reached: mode U, mode C, the reader in memory, and kavlor-info verify
# against mode U (which starts from mode U's corpus and keeps what it finds apart).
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

# the committed corpus a target starts from
seeds() { if [ -d "$here/corpus/$1" ]; then echo "$here/corpus/$1"; else echo "$here/corpus/update"; fi; }

run_target() {
    name=$1
    dir="$build/fuzz-work/$name"
    mkdir -p "$dir/corpus"
    rm -f "$dir"/fuzz-*.log
    cd "$dir"
    "$build/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
        -max_len=4096 -print_final_stats=1 -artifact_prefix="$dir/crash-" \
        -jobs="$workers" -workers="$workers" corpus "$(seeds "$name")" >driver.log 2>&1 || true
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
    if [ "${FUZZ_MERGE:-0}" = 1 ] && [ -d "$here/corpus/$name" ]; then
        "$build/fuzz_$name" -merge=1 -max_len=4096 "$here/corpus/$name" "$dir/corpus" \
            >"$dir/merge.log" 2>&1
        echo "fuzz_$name: merged into fuzz/corpus/$name ($(ls "$here/corpus/$name" | wc -l) files)"
    fi
    [ "$crashes" -eq 0 ]
}

targets="update create citac info"
for t in $targets; do (run_target "$t") & done
wait
status=0
for t in $targets; do summary "$t" || status=1; done
exit $status
