#!/usr/bin/env bash
# Checks an installed tree the way the desktop reads it: the program on the
# path, its .desktop entry, the AppStream metadata and the hicolor icons, each
# where the freedesktop rules look, valid, and naming one another.
# Usage: check_installed.sh <root> <prefix>   (files live under <root><prefix>)
set -euo pipefail
root=$1
prefix=$2
usr="$root$prefix"
id=org.quorvex.Tessavane
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

[ -x "$usr/bin/tessavane" ] || fail "no executable $prefix/bin/tessavane"

desktop="$usr/share/applications/$id.desktop"
if [ -f "$desktop" ]; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$usr/bin/$exec_name" ] || fail "Exec=$exec_name is not the installed program"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ "$icon" = "$id" ] || fail "Icon=$icon, expected $id"
else
  fail "no $prefix/share/applications/$id.desktop"
fi

metainfo="$usr/share/metainfo/$id.metainfo.xml"
if [ -f "$metainfo" ]; then
  appstreamcli validate --no-net "$metainfo" >/dev/null ||
    fail "appstreamcli validate refuses $metainfo: $(appstreamcli validate --no-net "$metainfo" 2>&1)"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" ||
    fail "the metadata does not launch $id.desktop"
  grep -q '<release version="[0-9][0-9.]*"' "$metainfo" || fail "the metadata names no release"
else
  fail "no $prefix/share/metainfo/$id.metainfo.xml"
fi

icons="$usr/share/icons/hicolor"
if [ -f "$icons/scalable/apps/$id.svg" ]; then
  grep -q '<svg' "$icons/scalable/apps/$id.svg" || fail "the scalable icon is no SVG"
else
  fail "no scalable icon"
fi
for size in 16 24 32 48 64 128 256; do
  png="$icons/${size}x${size}/apps/$id.png"
  if [ -f "$png" ]; then
    file "$png" | grep -q "PNG image data, $size x $size," || fail "$png is not a $size px PNG"
  else
    fail "no ${size}x${size} icon"
  fi
done

for page in tessavane tessavane-cli; do
  man="$usr/share/man/man1/$page.1.gz"
  title=$(echo "$page" | tr 'a-z' 'A-Z')
  if [ -f "$man" ]; then
    gzip -t "$man" || fail "$man is no gzip file"
    zcat "$man" | grep -q "^\.TH $title 1" || fail "$man is no section 1 manual page"
    if command -v man >/dev/null; then
      MANWIDTH=80 man -l "$man" 2>&1 >/dev/null | grep . && fail "man warns about $man"
    fi
  else
    fail "no manual page $prefix/share/man/man1/$page.1.gz"
  fi
done
# The command line needs neither widgets nor the browser engine.
cli="$usr/bin/tessavane-cli"
if [ -x "$cli" ]; then
  ldd "$cli" | grep -E 'Qt6(Widgets|WebEngine)' && fail "$cli links widgets or the browser engine"
else
  fail "no $prefix/bin/tessavane-cli"
fi
doc="$usr/share/doc/tessavane"
[ -f "$doc/copyright" ] || fail "no $prefix/share/doc/tessavane/copyright"
[ -f "$doc/changelog.gz" ] || fail "no $prefix/share/doc/tessavane/changelog.gz"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed tree under $usr: all checks passed"
