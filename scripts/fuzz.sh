#!/usr/bin/env bash
# Runs the libFuzzer targets built in the sanitizer build, each for a given time from its seed
# corpus (tests/fuzz/corpus), at most FUZZ_PARALLEL at once, and fails when any of them finds an
# input that crashes, trips a sanitizer or a check, hangs, or allocates past the limits.
#
#   scripts/fuzz.sh BUILD_DIR SECONDS WORK_DIR [TARGET...]
#
# New inputs go to WORK_DIR/corpus/TARGET (kept between runs), failing ones to
# WORK_DIR/findings/TARGET, each run's log to WORK_DIR/logs/TARGET.log. Reproduce a finding with
#   BUILD_DIR/fuzz/tromboxel-fuzz-TARGET FILE
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 3 ]; then
    echo "usage: scripts/fuzz.sh BUILD_DIR SECONDS WORK_DIR [TARGET...]" >&2
    exit 2
fi
build=$1
seconds=$2
work=$3
shift 3
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(state preset sample midi embedded skin)
parallel=${FUZZ_PARALLEL:-2}

# The longest input each target takes: its largest seed with room to grow, no more, so one input
# costs milliseconds and what it may allocate stays bounded by what it can hold.
declare -A maxLen=([state]=16384 [preset]=16384 [sample]=16384 [midi]=4096 [embedded]=8192 [skin]=16384)

suppressions=$PWD/tests/sanitizer-suppressions.txt
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$suppressions
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$suppressions

mkdir -p "$work/logs"

run() {
    local target=$1
    local fuzzer=$build/fuzz/tromboxel-fuzz-$target
    local corpus=$work/corpus/$target findings=$work/findings/$target
    local dict=tests/fuzz/dict/$target.dict
    mkdir -p "$corpus" "$findings"
    local options=(
        -max_total_time="$seconds"
        -max_len="${maxLen[$target]}"
        # A single input running past this is a hang.
        -timeout=10
        # Memory beyond what any input of max_len can justify.
        -rss_limit_mb=2048
        -malloc_limit_mb=512
        -print_final_stats=1
        -artifact_prefix="$findings/"
    )
    [ -f "$dict" ] && options+=(-dict="$dict")
    if "$fuzzer" "${options[@]}" "$corpus" "tests/fuzz/corpus/$target" >"$work/logs/$target.log" 2>&1; then
        echo "fuzz $target: $(summary "$work/logs/$target.log")"
    else
        echo "fuzz $target: FAILED, $(summary "$work/logs/$target.log")"
        grep -E "ERROR|SUMMARY|tromboxel fuzz check failed|Test unit written|Base64" "$work/logs/$target.log" | head -20
        return 1
    fi
}

# Executions, coverage (cov: edges, ft: features) and corpus size from libFuzzer's last status line.
summary() {
    local log=$1
    local runs status
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}')
    status=$(grep -E '^#[0-9]+' "$log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*' || true)
    echo "${runs:-?} executions, ${status:-no status}"
}

failed=0
running=0
for target in "${targets[@]}"; do
    if [ ! -x "$build/fuzz/tromboxel-fuzz-$target" ]; then
        echo "fuzz $target: no fuzzer at $build/fuzz/tromboxel-fuzz-$target" >&2
        exit 2
    fi
    run "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$parallel" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done

if [ "$failed" -ne 0 ]; then
    echo "fuzzing found failing inputs: see $work/findings and $work/logs" >&2
    exit 1
fi
