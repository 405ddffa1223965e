#!/usr/bin/env bash
# Installs the build into a temporary root (DESTDIR) with `cmake --install`,
# checks the files are where the desktop looks for them, and starts the
# installed program to see that it runs.
# Usage: install_test.sh <build folder>
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.log" ||
  { cat "$work/install.log" >&2; exit 1; }
"$here/check_installed.sh" "$work/root" /usr

# Nothing else is installed: no tests, no build helpers.
unexpected=$(find "$work/root/usr/bin" -type f ! -name tessavane ! -name tessavane-cli)
[ -z "$unexpected" ] || { echo "FAIL: unexpected programs: $unexpected" >&2; exit 1; }

# The installed program starts and keeps running (a home of its own; the
# update check goes to a port where nothing listens).
home="$work/home"
mkdir -p "$home/config/Tessavane" "$home/run"
chmod 700 "$home/run"
# The maker's site setting, its Chinese section and key encoded as QSettings writes them.
cat >"$home/config/Tessavane/Tessavane.ini" <<'INI'
[%U914D%U7F6E]
%U4F5C%U8005%U7F51%U7AD9=http://127.0.0.1:9/
INI
status=0
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=offscreen \
  timeout 5 "$work/root/usr/bin/tessavane" >"$work/run.log" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
  echo "FAIL: the installed program ended early (status $status):" >&2
  cat "$work/run.log" >&2
  exit 1
fi
[ -S "$home/run/tessavane.socket" ] || { echo "FAIL: the installed program did not listen" >&2; exit 1; }
echo "the installed program runs"

# The installed command line answers its help without a display.
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  "$work/root/usr/bin/tessavane-cli" --help | grep -q "tessavane-cli" ||
  { echo "FAIL: the installed command line gave no help" >&2; exit 1; }
echo "the installed command line runs"
