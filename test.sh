#!/usr/bin/env bash
# Builds with sanitizers and runs every test.
#   ./test.sh           AddressSanitizer + UndefinedBehaviorSanitizer, all tests (build/test)
#   ./test.sh --tsan    ThreadSanitizer, the tests labelled "threads" (build/tsan)
#   ./test.sh --fuzz [seconds]
#                       clang, AddressSanitizer + UndefinedBehaviorSanitizer + libFuzzer: every fuzz
#                       target from its seed corpus (build/fuzz), for the number of executions
#                       tests/fuzz/runs.txt gives it (CI), or for that many seconds each
# PRISM_BUILD_DIR overrides the build folder; extra arguments after "--" go to ctest.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
prism_install_deps
prism_ccache_env

mode=asan
ctest_args=()
fuzz_seconds=
while [ $# -gt 0 ]; do
    case "$1" in
        --tsan) mode=tsan ;;
        --fuzz)
            mode=fuzz
            if [[ "${2:-}" =~ ^[0-9]+$ ]]; then fuzz_seconds=$2; shift; fi ;;
        --) shift; ctest_args=("$@"); break ;;
        *) echo "usage: $0 [--tsan | --fuzz [seconds]] [-- ctest arguments]" >&2; exit 2 ;;
    esac
    shift
done

export QT_QPA_PLATFORM=offscreen
if [ "$mode" = fuzz ]; then
    build=${PRISM_BUILD_DIR:-build/fuzz}
    # Light optimisation and line tables only: the build stays short and crashes keep their lines.
    # No precompiled headers: clang's hold the checkout's absolute paths, so every object using one
    # missed the cache in any other clone.
    CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja $(prism_ccache_cmake_args) -DCMAKE_BUILD_TYPE= \
        -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON \
        -DCMAKE_C_FLAGS="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
        -DPRISM_BUILD_TESTS=OFF -DPRISM_FUZZ=ON -DPRISM_SANITIZE=address,undefined,fuzzer-no-link
    ccache_before=$(prism_ccache_counts)
    cmake --build "$build" --target prism_fuzz -j "$(prism_jobs)"
    prism_ccache_report "$ccache_before"
    export ASAN_OPTIONS="detect_leaks=1 abort_on_error=0"
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
    mkdir -p "$build/artifacts"
    # By count (CI): each target runs the number of executions tests/fuzz/runs.txt gives it, from the
    # seeds in the tree alone and a fixed seed, so a finding shows on every machine or on none,
    # however fast. By time: new finds are kept in the build folder and fed to the next run.
    fuzz_runs() {
        awk -v name="$1" '$1 == name { print $2 }' tests/fuzz/runs.txt
    }
    fuzz_one() {
        local target=$1 name=$2 corpus limit
        if [ -n "$fuzz_seconds" ]; then
            corpus="$build/corpus/$name"
            limit=(-max_total_time="$fuzz_seconds")
        else
            corpus="$build/corpus-runs/$name"
            rm -rf "$corpus"
            limit=(-runs="$(fuzz_runs "$name")")
        fi
        mkdir -p "$corpus"
        # New finds go to the first folder; the seeds in the tree are only read. An input that takes
        # a minute hangs: a loaded machine made quick ones take over ten seconds (ASan's quarantine).
        "$target" -seed=1 "${limit[@]}" -reload=0 -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$build/artifacts/$name-" "$corpus" "tests/fuzz/corpus/$name" \
            > "$build/fuzz-$name.log" 2>&1
    }
    names=()
    for target in "$build"/tests/fuzz/fuzz_*; do
        [ -f "$target" ] && [ -x "$target" ] || continue
        name=${target##*/fuzz_}
        if [ -z "$fuzz_seconds" ] && [ -z "$(fuzz_runs "$name")" ]; then
            echo "fuzz target $name has no count in tests/fuzz/runs.txt" >&2
            exit 1
        fi
        names+=("$name")
        # One target a core: each is a single process.
        while [ "$(jobs -rp | wc -l)" -ge "$(prism_jobs)" ]; do wait -n || true; done
        rm -f "$build/fuzz-$name.status"
        (
            status=0
            fuzz_one "$target" "$name" || status=$?
            echo "$status" > "$build/fuzz-$name.status"
        ) &
    done
    wait
    passed=0
    failed=0
    for name in "${names[@]}"; do
        if [ "$(cat "$build/fuzz-$name.status" 2>/dev/null)" = 0 ]; then
            passed=$((passed + 1))
            echo "$name: $(grep -E '^stat::number_of_executed_units' "$build/fuzz-$name.log" | awk '{print $2}') executions" \
                "in $(grep -E '^stat::average_exec_per_sec' "$build/fuzz-$name.log" | awk '{print $2}')/s"
        else
            failed=$((failed + 1))
            tail -n 60 "$build/fuzz-$name.log"
            echo "fuzz target $name failed: the input is in $build/artifacts/; keep it in tests/fuzz/corpus/$name/"
        fi
    done
    echo "fuzz: $passed passed, $failed failed"
    [ "$failed" -eq 0 ]
elif [ "$mode" = tsan ]; then
    build=${PRISM_BUILD_DIR:-build/tsan}
    # Line tables are all a sanitizer report needs; full debug information costs a third more compiling.
    cmake -S . -B "$build" -G Ninja $(prism_ccache_cmake_args) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DPRISM_SANITIZE=thread
    ccache_before=$(prism_ccache_counts)
    cmake --build "$build" --target prism_threads_tests -j "$(prism_jobs)"
    prism_ccache_report "$ccache_before"
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
    # GCC's ThreadSanitizer cannot map its shadow memory with the kernel's full address-space
    # randomisation; running without randomisation is the documented workaround.
    setarch "$(uname -m)" -R ctest --test-dir "$build" -L threads --output-on-failure -j "$(prism_jobs)" "${ctest_args[@]}"
else
    build=${PRISM_BUILD_DIR:-build/test}
    # Line tables only, as in the ThreadSanitizer tree.
    cmake -S . -B "$build" -G Ninja $(prism_ccache_cmake_args) -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_FLAGS_DEBUG="-g1" -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DPRISM_SANITIZE=address,undefined
    ccache_before=$(prism_ccache_counts)
    cmake --build "$build" -j "$(prism_jobs)"
    prism_ccache_report "$ccache_before"
    export ASAN_OPTIONS="detect_leaks=1 abort_on_error=0 detect_stack_use_after_return=1"
    export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1"
    ctest --test-dir "$build" --output-on-failure -j "$(prism_jobs)" "${ctest_args[@]}"
fi
