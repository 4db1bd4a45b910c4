#!/usr/bin/env bash
# The desktop entry starts the program with the files and folders chosen in the file manager
# ("Open With"), and claims no MIME type, so that it is offered only where the user chooses it.
#   desktop_test.sh <path of ombrell.desktop>
set -euo pipefail
desktop=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$desktop" ] || fail "$desktop is missing"
grep -qx 'Exec=ombrell %F' "$desktop" || fail "Exec does not pass the chosen paths: $(grep '^Exec=' "$desktop")"
if grep -q '^MimeType=' "$desktop"; then fail "the entry claims MIME types: $(grep '^MimeType=' "$desktop")"; fi
echo PASS
