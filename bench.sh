#!/usr/bin/env bash
# Builds the benchmarks optimised in build/bench and runs those whose name matches the argument.
#   ./bench.sh [regex]           each benchmark for its full time
#   ./bench.sh --check [regex]   each benchmark once, briefly, on its smallest case, as many
#                                executables at once as prism_jobs gives; fails when one reports
#                                an error or exits non-zero (CI's check that the optimised build works)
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
exes=()
for exe in build/bench/bench/*; do
    [ -x "$exe" ] && [ -f "$exe" ] || continue
    [[ "$(basename "$exe")" =~ $pattern ]] || continue
    exes+=("$exe")
done
if ! $check; then
    for exe in "${exes[@]}"; do
        "$exe"
    done
    exit 0
fi
# The check: each benchmark on its smallest case (PRISM_BENCH_CHECK), the executables side by side,
# each into its own log; the logs are printed in order once all have run.
export PRISM_BENCH_CHECK=1
logs=build/bench/check
rm -rf "$logs"
mkdir -p "$logs"
run_one() {
    local name
    name=$(basename "$1")
    local status=0 start=$EPOCHREALTIME
    "$1" --benchmark_min_time=0.01 > "$logs/$name.log" 2>&1 || status=$?
    local end=$EPOCHREALTIME
    echo "$status" > "$logs/$name.status"
    # Wall seconds of the run and CPU seconds of the benchmark process (this job's only child).
    times > "$logs/$name.times"
    awk -v name="$name" -v a="$start" -v b="$end" '
        function seconds(t) { split(t, p, /[ms]/); return p[1] * 60 + p[2] }
        NR == 2 { printf "%s %.1f %.1f\n", name, b - a, seconds($1) + seconds($2) }' "$logs/$name.times" > "$logs/$name.time"
}
running=0
for exe in "${exes[@]}"; do
    if [ "$running" -ge "$(prism_jobs)" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    run_one "$exe" &
    running=$((running + 1))
done
wait
failed=()
for exe in "${exes[@]}"; do
    name=$(basename "$exe")
    cat "$logs/$name.log"
    if [ "$(cat "$logs/$name.status" 2>/dev/null || echo missing)" != 0 ] || grep -q "ERROR OCCURRED" "$logs/$name.log"; then
        failed+=("$name")
    fi
done
if [ ${#exes[@]} -gt 0 ]; then
    echo "slowest runs (name, wall seconds, CPU seconds):"
    cat "$logs"/*.time | sort -k2,2 -rn | head -10
fi
if [ ${#failed[@]} -gt 0 ]; then
    echo "benchmarks failed: ${failed[*]}"
    exit 1
fi
echo "benchmarks: every one ran"
