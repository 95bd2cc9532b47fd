#!/usr/bin/env bash
# The guide's typesetter repeats a table's header row only where the table goes on
# over a page, never at the top of the page after a table that ended at its foot.
# A three-row table, which is never split, is moved down line by line over two page
# ends: its header must be printed exactly once, whatever follows it.
set -euo pipefail
typesetter=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/sundra-guide.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
for lines in $(seq 20 80); do
  {
    printf '# Guide\n\n## Part\n\n'
    for i in $(seq "$lines"); do printf 'Filler paragraph number %s with a few words so that it takes one line.\n\n' "$i"; done
    printf '### A table\n\n| Alpha head | Beta head | Gamma head |\n|---|---|---|\n'
    for row in 0 1 2; do printf '| cell %s a | cell %s b | cell %s c |\n' "$row" "$row" "$row"; done
    printf '\n### The next heading\n\nSome text after it.\n'
  } >"$work/guide.md"
  QT_QPA_PLATFORM=offscreen "$typesetter" "$work/guide.md" "$work/guide.pdf" 2>/dev/null
  headers=$(pdftotext "$work/guide.pdf" - | grep -c 'Alpha head' || true)
  if [ "$headers" != 1 ]; then
    echo "FAIL: with $lines lines before the table its header is printed $headers times"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "1 passed, 0 failed"
exit "$failed"
