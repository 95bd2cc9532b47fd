#!/usr/bin/env bash
# The README's command-line examples work as typed, in order, on a fresh folder: the
# shell blocks of its "On the command line" section run as one script, with the piece
# size scaled down from 4GB to 4K so that a small archive stands in for a large one.
# Then the file joined into restored/ and the folder unpacked from the pipe are the
# originals.
set -euo pipefail
readme=$1
cli=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/sundra-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
ln -s "$cli" "$work/bin/sundra-cli"
cd "$work"
mkdir Documents
head -c 30000 /dev/urandom >Documents/report.bin
printf 'notes\n' >Documents/notes.txt
tar cf backup.tar Documents
cp backup.tar original.tar
# The section's shell blocks, as one script.
awk '/^## On the command line/ { inside = 1; next }
     /^## / { inside = 0 }
     inside && /^```sh/ { block = 1; next }
     inside && /^```/ { block = 0; next }
     inside && block { print }' "$readme" | sed 's/--size 4GB/--size 4K/g' >examples.sh
if [ ! -s examples.sh ]; then
  echo "FAIL: no examples found in $readme"
  exit 1
fi
if ! PATH="$work/bin:$PATH" bash -e examples.sh >log 2>&1; then
  echo "FAIL: the README's examples stop:"
  cat -n examples.sh
  cat log
  exit 1
fi
cmp original.tar restored/backup.tar
diff -r Documents restored/Documents
echo "1 passed, 0 failed"
