#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for a while.
#   tools/fuzz.sh [seconds] [target...]
# seconds: per target (default 60); targets: it_reader definitions nsf driver
# pack (default all), one after the other. New inputs go to
# build-fuzz/corpus/<target>, faults to build-fuzz/artifacts/; a fault found
# belongs, once fixed, in fuzz/regressions/<target>/.
set -e
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-it_reader definitions nsf driver pack}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQUAVIN_FUZZ=ON -DQUAVIN_TESTS=OFF >/dev/null
for target in $targets; do
    cmake --build build-fuzz -j 4 --target "fuzz_$target" >/dev/null
done
mkdir -p build-fuzz/artifacts
# The writers' scratch files go to memory where it is available.
[ -d /dev/shm ] && export TMPDIR=/dev/shm

for target in $targets; do
    case $target in
        definitions | it_reader) length=4096 ;;
        *) length=16384 ;;
    esac
    mkdir -p "build-fuzz/corpus/$target"
    log="build-fuzz/fuzz-$target.log"
    echo "fuzzing $target for $seconds s (log: $log)"
    status=0
    # Standard output and error are closed: the program's own messages
    # would only slow the run down.
    "build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=$length -timeout=10 \
        -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
        -artifact_prefix="build-fuzz/artifacts/$target-" \
        "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
    grep -E '^stat::number_of_executed_units' "$log" | sed "s/^/  $target: /"
    if [ $status -ne 0 ]; then
        echo "  $target: fault found (exit $status), see $log" >&2
        exit $status
    fi
done
