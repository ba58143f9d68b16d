#!/usr/bin/env bash
# Builds the benchmarks optimised in build/bench and runs those whose name matches the argument.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
prism_install_deps
prism_ccache_env
cmake -S . -B build/bench -G Ninja $(prism_ccache_cmake_args) -DCMAKE_BUILD_TYPE=Release -DPRISM_BUILD_TESTS=OFF -DPRISM_BUILD_BENCH=ON
cmake --build build/bench -j "$(prism_jobs)"
pattern=${1:-.}
for exe in build/bench/bench/*; do
    [ -x "$exe" ] && [ -f "$exe" ] || continue
    [[ "$(basename "$exe")" =~ $pattern ]] || continue
    "$exe"
done
