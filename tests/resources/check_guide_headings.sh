#!/usr/bin/env bash
# The guide's typesetter never leaves a heading at the foot of a page: it goes to the
# next page with the lines it introduces, also when those are a paragraph or a list
# that must move on as a whole. Sections of every length are typeset one after the
# other, so that their headings land at every height of a page.
set -euo pipefail
typesetter=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/sundra-guide.XXXXXX")
trap 'rm -rf "$work"' EXIT
long='Some words that make a paragraph of several lines when they are repeated a few times over.'
{
  printf '# Guide\n\n## Part\n\n'
  for section in $(seq 1 60); do
    for i in $(seq $((section % 7 + 1))); do printf 'Filler line %s of section %s.\n\n' "$i" "$section"; done
    printf '### Heading %s\n\n' "$section"
    if [ $((section % 2)) -eq 0 ]; then
      printf '%s %s %s %s %s\n\n' "$long" "$long" "$long" "$long" "$long"
    else
      printf -- '- %s %s %s\n- %s\n\n' "$long" "$long" "$long" "$long"
    fi
  done
} >"$work/guide.md"
QT_QPA_PLATFORM=offscreen "$typesetter" "$work/guide.md" "$work/guide.pdf" 2>/dev/null
pages=$(pdfinfo "$work/guide.pdf" | awk '/^Pages:/ { print $2 }')
failed=0
for page in $(seq 1 "$pages"); do
  # The page's last line of text before its footer (the page number).
  last=$(pdftotext -f "$page" -l "$page" -layout "$work/guide.pdf" - | grep -v '^[[:space:]]*$' | tail -n 2 | head -n 1)
  if grep -q -E '^[[:space:]]*Heading [0-9]+[[:space:]]*$' <<<"$last"; then
    echo "FAIL: page $page ends with its heading:$last"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "1 passed, 0 failed ($pages pages)"
exit "$failed"
