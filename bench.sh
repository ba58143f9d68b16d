#!/usr/bin/env bash
# Builds the benchmarks optimised in build/bench and runs those whose name matches the argument.
#   ./bench.sh [regex]           each benchmark for its full time
#   ./bench.sh --check [regex]   each benchmark once, briefly; fails when one reports an error
#                                or exits non-zero (CI's check that the optimised build works)
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
prism_install_deps
prism_ccache_env
check=false
if [ "${1:-}" = --check ]; then
    check=true
    shift
fi
cmake -S . -B build/bench -G Ninja $(prism_ccache_cmake_args) -DCMAKE_BUILD_TYPE=Release -DPRISM_BUILD_TESTS=OFF -DPRISM_BUILD_BENCH=ON
ccache_before=$(prism_ccache_counts)
cmake --build build/bench -j "$(prism_jobs)"
prism_ccache_report "$ccache_before"
pattern=${1:-.}
failed=()
for exe in build/bench/bench/*; do
    [ -x "$exe" ] && [ -f "$exe" ] || continue
    name=$(basename "$exe")
    [[ "$name" =~ $pattern ]] || continue
    if ! $check; then
        "$exe"
        continue
    fi
    log="build/bench/$name.log"
    status=0
    "$exe" --benchmark_min_time=0.01 > "$log" 2>&1 || status=$?
    cat "$log"
    if [ "$status" -ne 0 ] || grep -q "ERROR OCCURRED" "$log"; then
        failed+=("$name")
    fi
done
if $check; then
    if [ ${#failed[@]} -gt 0 ]; then
        echo "benchmarks failed: ${failed[*]}"
        exit 1
    fi
    echo "benchmarks: every one ran"
fi
