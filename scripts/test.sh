#!/usr/bin/env bash
# Builds Ombrell and runs every test; then builds it again with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/) and runs the suite there too, with the fuzz targets'
# seed corpora. Any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 600)

bash scripts/build.sh --sanitize
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 900)
