#!/usr/bin/env bash
# Installs what is missing, then configures and builds Ombrell in build/.
# With --sanitize: the sanitizer build in build-asan/ (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets; no benchmarks).
# Further arguments go to the configure step (e.g. -DOMBRELL_REQUIRE_ALL_TESTS=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
if [ "${1:-}" = --sanitize ]; then
  shift
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DOMBRELL_SANITIZE=ON -DOMBRELL_BENCH=OFF "$@" >/dev/null
  cmake --build build-asan --parallel "$(nproc)"
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build build --parallel "$(nproc)"
fi
