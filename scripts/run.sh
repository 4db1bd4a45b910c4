#!/usr/bin/env bash
# Builds Ombrell and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ ! -x build/app/ombrell ]; then
  echo "The main window is not built yet; build/app/ombrell-scan is the command-line front end." >&2
  exit 0
fi
exec build/app/ombrell "$@"
