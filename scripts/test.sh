#!/usr/bin/env bash
# Checks the formatting of every C++ file, builds Ombrell and runs every test; then builds it again
# with clang under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/) and runs the suite
# there too, with the fuzz targets' seed corpora. Any sanitizer report fails the run. Configure
# fails when a tool that some tests need is missing, so that every test runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# Every C++ file of the project follows .clang-format (the build folders aside).
mapfile -d '' sources < <(find . \( -path './build*' -o -path './.*' \) -prune -o -type f \
  \( -name '*.cpp' -o -name '*.h' \) -print0)
clang-format --dry-run --Werror "${sources[@]}"
echo "clang-format: all ${#sources[@]} C++ files follow .clang-format"

bash scripts/build.sh -DOMBRELL_REQUIRE_ALL_TESTS=ON
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 600)

bash scripts/build.sh --sanitize -DOMBRELL_REQUIRE_ALL_TESTS=ON
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 900)
