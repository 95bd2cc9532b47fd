#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks that every file the program looks
# for is there, then starts the installed program and checks that it found them.
set -euo pipefail
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/sundra-install.XXXXXX")
pid=""
# The installed programs the desktop started (they run detached from this script, so
# they are waited for here: one still saving its preferences would race the clean-up).
opened() {
  for p in $(pgrep -x sundra || true); do
    [ "$(readlink "/proc/$p/exe" 2>/dev/null)" = "$prefix/bin/sundra" ] && echo "$p"
  done
  return 0
}
stop_opened() {
  local left
  for p in $(opened); do kill -TERM "$p" 2>/dev/null || true; done
  for _ in $(seq 100); do
    left=$(opened)
    [ -z "$left" ] && return 0
    sleep 0.1
  done
  for p in $left; do kill -KILL "$p" 2>/dev/null || true; done
  return 0
}
cleanup() {
  [ -n "$pid" ] && { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; } || true
  stop_opened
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
expect share/man/man1/sundra.1
expect share/bash-completion/completions/sundra-cli
"$prefix/bin/sundra-cli" --version | grep -q '^sundra-cli ' || { echo "FAIL: sundra-cli --version"; fail=1; }
id=com.brackenhold.Sundra
expect "share/applications/$id.desktop"
expect share/icons/hicolor/48x48/apps/sundra.png
expect share/icons/hicolor/256x256/apps/sundra.png
grep -q '^Exec=sundra %F$' "$prefix/share/applications/$id.desktop" || { echo "FAIL: Exec line"; fail=1; }
expect "share/metainfo/$id.metainfo.xml"
expect "share/mime/packages/$id.xml"
expect "share/kio/servicemenus/$id.split.desktop"
expect "share/kio/servicemenus/$id.join.desktop"
expect share/nemo/actions/sundra-split.nemo_action
expect share/nemo/actions/sundra-join.nemo_action
[ "$fail" -eq 0 ] || exit 1

# Every installed desktop entry passes the freedesktop validator without a word. KDE's
# service menus are of Type=Service, whose MimeType and Actions keys that validator
# does not know: those two complaints, and nothing else, are allowed there.
while IFS= read -r entry; do
  said=$(desktop-file-validate "$entry" 2>&1 || true)
  case $entry in
  */kio/servicemenus/*)
    said=$(grep -v -E 'key "(MimeType|Actions)" is present in group "Desktop Entry", but the type is "Service" while this key is only valid for type "Application"' <<<"$said" || true)
    ;;
  esac
  if [ -n "$said" ]; then
    echo "FAIL: desktop-file-validate $entry:"
    echo "$said"
    fail=1
  fi
done < <(find "$prefix/share" -name '*.desktop')
# The file managers' actions start the installed program: Split with --split (a piece
# is split, not joined), Join with the file alone.
for action in split join; do
  for menu in "$prefix/share/kio/servicemenus/$id.$action.desktop" "$prefix/share/nemo/actions/sundra-$action.nemo_action"; do
    want='^Exec=sundra %[fF]$'
    [ "$action" = split ] && want='^Exec=sundra --split %[fF]$'
    grep -q -E "$want" "$menu" || { echo "FAIL: $menu does not start the program as $action"; fail=1; }
    grep -q '^Name=' "$menu" || { echo "FAIL: $menu has no name"; fail=1; }
  done
done
grep -q '^Selection=s$' "$prefix/share/nemo/actions/sundra-split.nemo_action" || { echo "FAIL: Nemo split takes one file"; fail=1; }
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null ||
  { appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"; echo "FAIL: metainfo"; fail=1; }
# The newest release the software centres show is this program's version, written
# as the program writes it (major.minor, "1.00").
version=$("$prefix/bin/sundra-cli" --version | cut -d' ' -f2)
released=$(grep -o -m1 '<release version="[^"]*"' "$prefix/share/metainfo/$id.metainfo.xml" | cut -d'"' -f2)
if [ "$version" != "$released" ]; then
  echo "FAIL: the metainfo's newest release is $released, the program is $version"
  fail=1
fi
# Offered for its own file types only: never the default opener of every file of
# unknown type (any file is reached through the file managers' Split action).
if grep -q '^MimeType=.*application/octet-stream' "$prefix/share/applications/$id.desktop"; then
  echo "FAIL: the launcher entry claims application/octet-stream"
  fail=1
fi
xmllint --noout "$prefix/share/mime/packages/$id.xml" || { echo "FAIL: MIME package"; fail=1; }
if [ -n "$(find "$prefix" -name 'sundra_make_*')" ]; then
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

# The installation made the file types known in the prefix: a first piece and a
# recovery piece get the program's types, and the launcher is their default.
export XDG_DATA_DIRS="$prefix/share:/usr/share"
export PATH="$prefix/bin:$PATH"
update-mime-database "$prefix/share/mime" 2>/dev/null
pieces="$prefix/pieces"
mkdir "$pieces"
printf 'some bytes' >"$pieces/x.bin.001"
printf 'some bytes' >"$pieces/x.bin.rec002"
type_of() { gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }
[ "$(type_of "$pieces/x.bin.001")" = application/x-sundra-first-piece ] ||
  { echo "FAIL: x.bin.001 is $(type_of "$pieces/x.bin.001")"; exit 1; }
[ "$(type_of "$pieces/x.bin.rec002")" = application/x-sundra-recovery-piece ] ||
  { echo "FAIL: x.bin.rec002 is $(type_of "$pieces/x.bin.rec002")"; exit 1; }
# (Read whole before it is searched: grep -q ending the pipe early would fail it.)
defaults=$(gio mime application/x-sundra-first-piece)
grep -q "^Default application .*: $id.desktop$" <<<"$defaults" ||
  { echo "$defaults"; echo "FAIL: the launcher does not open first pieces"; exit 1; }

# Opened as a double-click does, a first piece lands in the installed program's join pane.
log="$prefix/open.log"
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES="sundra.documents.debug=true" gio open "$pieces/x.bin.001" 2>"$log"
for _ in $(seq 100); do
  grep -q 'join pane' "$log" 2>/dev/null && break
  sleep 0.1
done
stop_opened
if ! grep -q "join pane: \"$pieces/x.bin.001\"" "$log"; then
  echo "FAIL: opening x.bin.001 did not reach the join pane:"
  cat "$log"
  exit 1
fi
echo "1 passed, 0 failed"
