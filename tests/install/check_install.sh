#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks that every file the program looks
# for is there, then starts the installed program and checks that it found them.
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/sundra-install.XXXXXX")
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$prefix"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
expect() {
  if [ ! -s "$prefix/$1" ]; then
    echo "FAIL: missing $1"
    fail=1
  fi
}
expect bin/sundra
expect Resources/help.pdf
for picture in 10 71 App48; do expect "Resources/$picture.png"; done
for sound in Basso Blow Bottle Frog Funk Glass Hero Morse Ping Pop Purr Sosumi Submarine Tink; do
  expect "Resources/$sound.aiff"
done
expect bin/sundra-cli
expect share/man/man1/sundra-cli.1
expect share/bash-completion/completions/sundra-cli
"$prefix/bin/sundra-cli" --version | grep -q '^sundra-cli ' || { echo "FAIL: sundra-cli --version"; fail=1; }
expect share/applications/sundra.desktop
expect share/icons/hicolor/48x48/apps/sundra.png
expect share/icons/hicolor/256x256/apps/sundra.png
grep -q '^Exec=sundra %F$' "$prefix/share/applications/sundra.desktop" || { echo "FAIL: Exec line"; fail=1; }
if find "$prefix" -name 'sundra_make_*' | grep -q .; then
  echo "FAIL: build tools were installed"
  fail=1
fi
[ "$fail" -eq 0 ] || exit 1

# The installed program, started from its own folder, loads its pictures from there.
log="$prefix/run.log"
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="sundra.resources.debug=true" \
  "$prefix/bin/sundra" 2>"$log" &
pid=$!
for _ in $(seq 100); do
  grep -q 'App48.png' "$log" 2>/dev/null && break
  sleep 0.1
done
kill -TERM "$pid"
wait "$pid" || true
pid=""
if ! grep -q "loaded \"$prefix/Resources/App48.png\"" "$log"; then
  echo "FAIL: the installed program did not load its resources:"
  cat "$log"
  exit 1
fi
echo "1 passed, 0 failed"
