#!/bin/bash
# Runs a test executable as CTest gives it. The leak checker of the sanitizer runtime that Debian's
# compiler ships sometimes crashes its own tracer at process exit ("Tracer caught signal 11") on a
# busy machine, after every test has passed: that exit, and only that one, is tried once more.
set -o pipefail
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" 2>&1 | tee "$log"
status=$?
if [ "$status" -ne 0 ] && grep -q '^Tracer caught signal' "$log" &&
    grep -q 'LeakSanitizer has encountered a fatal error' "$log" &&
    grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  FAILED  \]' "$log"; then
    echo "run_suites.sh: the leak checker's tracer crashed after all tests passed; running once more"
    "$@"
    status=$?
fi
exit "$status"
