#!/usr/bin/env bash
# Builds the optimised program in build/release and starts it.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
prism_install_deps
prism_ccache_env
cmake -S . -B build/release -G Ninja $(prism_ccache_cmake_args) -DCMAKE_BUILD_TYPE=Release -DPRISM_BUILD_TESTS=OFF
cmake --build build/release -j "$(prism_jobs)"
exec build/release/src/app/Prismalytica "$@"
