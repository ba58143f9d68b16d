#!/usr/bin/env bash
# The window roads on a loaded machine, as a busy CI machine runs them: as many busy processes as
# the machine has cores (pure CPU burners, ended when the script ends), then every window road of
# the sanitizer build (each ctest entry named *EndToEnd that runs under xvfb-run) COUNT times in a
# row, 3 by default. Prints how long each run took; stops at the first failure.
#   scripts/roads-under-load.sh [count] [-- ctest arguments]
# The build is test.sh's (build/test, or PRISM_BUILD_DIR), brought up to date first, before the
# burners start; PRISM_JOBS sets how many roads run side by side (the number of cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

count=3
ctest_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --) shift; ctest_args=("$@"); break ;;
        *)
            if [[ "$1" =~ ^[1-9][0-9]*$ ]]; then
                count=$1
            else
                echo "usage: $0 [count] [-- ctest arguments]" >&2
                exit 2
            fi ;;
    esac
    shift
done

prism_install_deps
prism_ccache_env
build=${PRISM_BUILD_DIR:-build/test}
# The same tree as test.sh builds, so that a road fails here as it fails there.
cmake -S . -B "$build" -G Ninja $(prism_ccache_cmake_args) -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS_DEBUG="-g1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DPRISM_SANITIZE=address,undefined > /dev/null
ccache_before=$(prism_ccache_counts)
cmake --build "$build" -j "$(prism_jobs)"
prism_ccache_report "$ccache_before"

# The roads as ctest knows them: new ones are found without a change here.
roads=$(ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, os, sys
for test in json.load(sys.stdin)["tests"]:
    command = test.get("command") or []
    if test["name"].endswith("EndToEnd") and command and os.path.basename(command[0]) == "xvfb-run":
        print(test["name"])
')
if [ -z "$roads" ]; then
    echo "no window road in $build" >&2
    exit 1
fi
echo "window roads: $(echo "$roads" | wc -l): $(echo $roads)"
filter="^($(echo "$roads" | paste -sd '|'))\$"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=0 detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"

# The load: one busy loop a core, each a process of its own, ended with the script however it ends.
burners=()
stop_burners() {
    local pid
    for pid in "${burners[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${burners[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    burners=()
}
trap stop_burners EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
cores=$(nproc 2>/dev/null || echo 2)
for ((i = 0; i < cores; ++i)); do
    bash -c 'while :; do :; done' &
    burners+=("$!")
done
echo "load: $cores busy processes"

total_start=$(date +%s)
for ((run = 1; run <= count; ++run)); do
    echo "run $run of $count: started at $(date +%T), load average $(cut -d' ' -f1-3 /proc/loadavg)"
    start=$(date +%s)
    status=0
    ctest --test-dir "$build" -R "$filter" --output-on-failure -j "$(prism_jobs)" "${ctest_args[@]}" || status=$?
    took=$(($(date +%s) - start))
    if [ "$status" -ne 0 ]; then
        echo "run $run of $count: FAILED after ${took} s (load average $(cut -d' ' -f1-3 /proc/loadavg))"
        exit "$status"
    fi
    echo "run $run of $count: passed in ${took} s (load average $(cut -d' ' -f1-3 /proc/loadavg))"
done
echo "all $count runs passed in $(($(date +%s) - total_start)) s"
