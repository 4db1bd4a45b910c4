#!/usr/bin/env bash
# The desktop entry starts the program with the files and folders chosen in the file manager
# ("Open With"), and is offered for folders, and for nothing else.
#   desktop_test.sh <path of ombrell.desktop>
set -euo pipefail
desktop=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$desktop" ] || fail "$desktop is missing"
grep -qx 'Exec=ombrell %F' "$desktop" || fail "Exec does not pass the chosen paths: $(grep '^Exec=' "$desktop")"
grep -qx 'MimeType=inode/directory;' "$desktop" || fail "the entry is not offered for folders: $(grep '^MimeType=' "$desktop" || echo 'no MimeType')"
echo PASS
