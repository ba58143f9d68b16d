#!/usr/bin/env bash
# Builds with sanitizers and runs every test.
#   ./test.sh           AddressSanitizer + UndefinedBehaviorSanitizer, all tests (build/test)
#   ./test.sh --tsan    ThreadSanitizer, the tests labelled "threads" (build/tsan)
# PRISM_BUILD_DIR overrides the build folder; extra arguments after "--" go to ctest.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
prism_install_deps

mode=asan
ctest_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --tsan) mode=tsan ;;
        --) shift; ctest_args=("$@"); break ;;
        *) echo "usage: $0 [--tsan] [-- ctest arguments]" >&2; exit 2 ;;
    esac
    shift
done

export QT_QPA_PLATFORM=offscreen
if [ "$mode" = tsan ]; then
    build=${PRISM_BUILD_DIR:-build/tsan}
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPRISM_SANITIZE=thread
    cmake --build "$build" --target prism_threads_tests -j "$(prism_jobs)"
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
    # GCC's ThreadSanitizer cannot map its shadow memory with the kernel's full address-space
    # randomisation; running without randomisation is the documented workaround.
    setarch "$(uname -m)" -R ctest --test-dir "$build" -L threads --output-on-failure -j "$(prism_jobs)" "${ctest_args[@]}"
else
    build=${PRISM_BUILD_DIR:-build/test}
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPRISM_SANITIZE=address,undefined
    cmake --build "$build" -j "$(prism_jobs)"
    export ASAN_OPTIONS="detect_leaks=1 abort_on_error=0 detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
    ctest --test-dir "$build" --output-on-failure -j "$(prism_jobs)" "${ctest_args[@]}"
fi
