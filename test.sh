#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the normal build, the Debian package
# tried unpacked, the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, and 60 s
# of the request fuzzer.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh test
jobs=$(nproc)

echo "== Build and test =="
# A build folder of its own: run.sh (build/) and the benchmarks (build-bench/) keep theirs, so
# switching between them rebuilds nothing.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVANE_TESTS=ON >/dev/null
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --no-tests=error --output-on-failure -j "$jobs"

echo "== Build the Debian package and run it unpacked, as installed =="
bash tests/package/test-package.sh build-package

echo "== Build and test with AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORVANE_SANITIZE=ON -DZORVANE_TESTS=ON >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --no-tests=error --output-on-failure -j "$jobs"

echo "== Fuzz the request reader and parser for 60 s =="
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVANE_FUZZ=ON >/dev/null
cmake --build build-fuzz --target request_fuzzer -j "$jobs"
mkdir -p build-fuzz/corpus
build-fuzz/tests/request_fuzzer -max_total_time=60 -max_len=70000 -print_final_stats=1 \
  build-fuzz/corpus tests/fuzz/seeds
